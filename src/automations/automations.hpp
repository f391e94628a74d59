#pragma once
// The device automations as the rest of the program calls them: start-up, the clock,
// the watcher's hook, answers to questions, question windows, feed items.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "core/automations_state.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::automations {

// The automations' once-set context cell: for code that runs outside a command and
// outside the engine's tasks (answers, question windows). Empty until start().
struct Context {
    shell::App app;
    std::shared_ptr<AppState> state;
};
std::optional<Context> context();

// Unix time in whole seconds; 0 when the clock is before 1970.
std::int64_t now();

// The system's up-time in whole seconds, or none when it cannot be read.
std::optional<std::int64_t> uptime_seconds();

// Fills the context cell when it is empty (the first pair stays). start() does it first;
// tests that need answers and windows without the workers call it alone.
void set_context(shell::App app, std::shared_ptr<AppState> state);

// Called once by the setup step: sets the context cell (a second call keeps the first),
// records the start-up time when the machine booted less than 900 s ago and starts the
// sync loop, the event sender and the watcher thread "automations". Returns at once.
void start(shell::App app, std::shared_ptr<AppState> state);

// What the watcher found it can serve on its first probe of the desktop.
struct Probes {
    bool idle_ok = false;
    bool screen_ok = false;
    bool has_battery = false;
};
// The watcher's hook after its first probe: stores the flags and marks the watcher ready.
// When the sync loop already went ahead without them, it wakes the loop once, so the
// triggers that need a probe are published now rather than at the next resync.
void watcher_ready(AppState& state, Probes probes);
// The flags as the watcher left them.
Probes probes_of(const AppState& state);

// Hands an answer to the open question with this id; dropped when there is none, when
// it was answered already, or before start(). Any thread.
void answer(std::int64_t question_id, Answer answer);

// Shows (or builds) the question window "ask-{id}" while the question is waiting for its
// answer: the user asked for it. Any thread; never waits for the main thread.
void open_ask_window(std::int64_t question_id);
// The same for a question that opens its window by itself: while kOpenAtOnce question
// windows are open it waits, and its window opens when its turn comes (oldest first).
// Any thread.
void open_ask_window_in_turn(std::int64_t question_id);
inline constexpr std::size_t kOpenAtOnce = 3;
// Removes that window without a close request (so nothing is answered), then opens the
// windows of questions waiting their turn. Any thread.
void close_ask_window(std::int64_t question_id);

// Feed items: an "action" item to run, an "action_cancel" item to call an action off.
void handle(std::shared_ptr<AppState> state, nlohmann::json item);
void cancel(AppState& state, const nlohmann::json& item);

// Asks the service for this computer's open actions: closes the questions whose action
// is no longer open and takes in open questions not asked yet.
runtime::Task<void> check_open(std::shared_ptr<AppState> state);

}  // namespace corvane::automations
