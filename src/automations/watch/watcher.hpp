#pragma once
// The watcher thread: once at start it probes which trigger families this computer can
// serve, then every two seconds it reads the desktop (wall and monotonic clocks, idle
// time, running apps, screen lock, battery) and turns changes into trigger events.
//
// It reaches the automations engine only through `WatchHooks`, which the engine fills:
// the subscriptions of the cycle, the event queue, the fresh-subscriptions flag, the idle
// sample and the capability flags. Probes and clocks come in through `WatchProbes`, so
// a test runs cycles with scripted readings.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "automations/os/probes.hpp"
#include "automations/watch/apps.hpp"
#include "automations/watch/rules.hpp"

namespace corvane::automations::watch {

// A trigger's parameters while it is switched on, signed in and subscribed; else none.
using Subscribed = std::function<std::optional<nlohmann::json>(const std::string& kind)>;

struct WatchHooks {
    // Once per cycle: copies what it needs (the configuration) and answers lookups.
    std::function<Subscribed()> subscriptions;
    // Queues one event for the service.
    std::function<void(const Event&)> report;
    // Reads and clears the "subscriptions were just loaded" flag.
    std::function<bool()> take_fresh;
    // Stores the cycle's idle sample for value readings.
    std::function<void(std::optional<std::uint64_t>)> idle_sample;
    // Once after the start-up probe: what this computer can serve. Also wakes the sync.
    std::function<void(bool idle_ok, bool screen_ok, bool has_battery)> ready;
};

struct WatchProbes {
    std::function<std::optional<std::uint64_t>()> idle;  // null: no idle source
    std::function<std::optional<bool>()> screen_locked;
    std::function<std::optional<os::Battery>()> battery;
    std::function<std::int64_t()> wall_s;                              // Unix seconds, 0 before 1970
    std::function<std::chrono::steady_clock::time_point()> monotonic;  // stands still in suspend
    std::function<void(std::chrono::milliseconds)> sleep;
};

struct WatchTimes {
    std::chrono::milliseconds period{2000};
};

// The real desktop: idle source chosen now, probes and clocks of the system.
WatchProbes desktop_probes();

class Watcher {
public:
    Watcher(WatchHooks hooks, WatchProbes probes, ProcsWorld world = real_world());

    // The start-up probe and the capability flags.
    void start();
    // One cycle after the sleep.
    void cycle();
    // start, then forever: sleep and cycle.
    [[noreturn]] void run(WatchTimes times = {});

private:
    WatchHooks hooks_;
    WatchProbes probes_;
    Procs procs_;
    bool screen_ok_ = false;
    bool has_battery_ = false;
    std::int64_t last_wall_ = 0;
    std::chrono::steady_clock::time_point last_tick_{};
    IdleState idle_;
    std::optional<bool> last_screen_;
    BatteryState battery_;
    std::uint32_t cycle_ = 0;
};

}  // namespace corvane::automations::watch
