#pragma once
// The device automations as the rest of the program calls them: start-up, answers to
// questions, question windows, feed items.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/app_state.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::automations {

// The answer to an open question.
struct Answer {
    struct Choice {
        std::uint64_t index;  // of the chosen button, from 0
    };
    struct Text {
        std::string text;
    };
    struct Number {
        double value;  // finite
    };
    struct Dismissed {};
    struct Expired {};
    struct Cancelled {
        std::string reason;
        std::string answered_on;
    };
    std::variant<Choice, Text, Number, Dismissed, Expired, Cancelled> value;
};

// The automations' once-set context cell.
struct Context {
    shell::App app;
    std::shared_ptr<AppState> state;
};
std::optional<Context> context();

// Called once by the setup step: sets the context cell, records the start-up time when
// the machine booted less than 900 s ago and starts the automations' workers.
void start(shell::App app, std::shared_ptr<AppState> state);

// Hands an answer to the open question with this id; dropped when there is none.
// Any thread.
void answer(std::int64_t question_id, Answer answer);

// Shows (or builds) the question window "ask-{id}" when the question still waits.
// Any thread; never waits for the main thread.
void open_ask_window(std::int64_t question_id);

// Feed items: an "action" item to run, an "action_cancel" item to call an action off.
void handle(std::shared_ptr<AppState> state, nlohmann::json item);
void cancel(const AppState& state, const nlohmann::json& item);

// Asks the service for this computer's open actions after the feed recovered.
runtime::Task<void> check_open(std::shared_ptr<AppState> state);

// The system's up-time in whole seconds, or none when it cannot be read.
std::optional<std::int64_t> uptime_seconds();

}  // namespace corvane::automations
