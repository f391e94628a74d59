#pragma once
// The device automations' engine: the shared state and what the actions reach outside
// the automations. The setup step builds one and starts it, and hands it to whoever
// passes work in (the feed's routes); every loop and task of the engine holds it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "automations/clock.hpp"
#include "core/app_state.hpp"

namespace corvane::automations {

// Ringing this computer: for `who`, and stopping whatever rings.
struct Ringer {
    std::function<void(const std::string& who)> ring_here;
    std::function<bool()> stop;
};

// What the actions reach beyond the automations.
struct Reach {
    // The focused application's name (the watcher's window probe); none when unknown.
    std::function<std::optional<std::string>()> active_app;
    // While either half is unset (tests that run the runner alone), "ring" is answered
    // as an action this version cannot run.
    Ringer ringer;
};

class Engine : public std::enable_shared_from_this<Engine> {
public:
    Engine(std::shared_ptr<AppState> state, Reach reach);

    const std::shared_ptr<AppState>& state() const { return state_; }
    const Reach& reach() const { return reach_; }

    // Records the start-up time when the machine booted less than 900 s ago, loads the
    // log on the blocking pool and starts the sync loop, the event sender and the watcher
    // thread "automations". Call once, on an engine held by a shared_ptr; returns at once.
    void start();

private:
    std::shared_ptr<AppState> state_;
    Reach reach_;
};

// The system's up-time in whole seconds, or none when it cannot be read.
std::optional<std::int64_t> uptime_seconds();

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

}  // namespace corvane::automations
