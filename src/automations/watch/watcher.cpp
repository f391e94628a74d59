/*
 * Builds the real desktop probes and drives the watcher's polling. start() takes one reading of
 * battery and screen lock to learn what this computer can serve, reports it through the ready
 * hook, and records the first wall and monotonic readings. Each cycle then reads the clocks, idle
 * time, processes, screen lock and battery in turn, passes them to the rule functions with the
 * state kept from earlier cycles, and reports every event they return. start must run before the
 * first cycle so that the clock fields hold real readings. run() sleeps before each cycle.
 */
#include "automations/watch/watcher.hpp"

#include <memory>
#include <thread>

#include "automations/os/idle.hpp"
#include "platform/wallclock.hpp"

namespace corvane::automations::watch {

WatchProbes desktop_probes() {
    WatchProbes p;
    // The idle source is opened once and shared with the lambda, so it lives as long as any copy
    // of the probes. When it is unavailable, p.idle stays empty: start reports idle_ok as false,
    // and cycle passes no sample.
    auto idle = std::make_shared<os::Idle>(os::Idle::open());
    if (idle->kind() != os::Idle::Kind::unavailable) p.idle = [idle] { return idle->seconds(); };
    p.screen_locked = [] { return os::screen_locked(); };
    p.battery = [] { return os::battery(); };
    p.wall_s = [] { return wallclock::unix_seconds(); };
    // CLOCK_MONOTONIC: it does not advance while the machine sleeps.
    p.monotonic = [] { return std::chrono::steady_clock::now(); };
    p.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    return p;
}

Watcher::Watcher(WatchHooks hooks, WatchProbes probes, ProcsWorld world)
    : hooks_(std::move(hooks)), probes_(std::move(probes)), procs_(std::move(world)) {}

void Watcher::start() {
    // Capability comes from this single reading. If the first reading is empty, later cycles skip
    // battery or screen entirely.
    has_battery_ = probes_.battery().has_value();
    screen_ok_ = probes_.screen_locked().has_value();
    hooks_.ready(static_cast<bool>(probes_.idle), screen_ok_, has_battery_);
    last_wall_ = probes_.wall_s();
    last_tick_ = probes_.monotonic();
}

void Watcher::cycle() {
    const Subscribed subscribed = hooks_.subscriptions();
    const bool initial = hooks_.take_fresh();

    // Wake from sleep: the wall clock ran ahead of the monotonic one.
    const std::int64_t wall = probes_.wall_s();
    const auto tick = probes_.monotonic();
    // duration_cast truncates, so 2.9 s counts as 2. A negative difference is clamped to 0 below,
    // so it cannot wrap when it is cast to unsigned.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(tick - last_tick_).count();
    last_tick_ = tick;
    if (woke(wall, last_wall_, static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed))) && subscribed("startup"))
        hooks_.report({"startup", nlohmann::json{{"woke", true}}, false});

    // Idle and active.
    const std::optional<std::uint64_t> sample = probes_.idle ? probes_.idle() : std::nullopt;
    hooks_.idle_sample(sample);
    const auto idle = subscribed("idle");
    const bool active = subscribed("active").has_value();
    for (const auto& e : idle_rules(idle_, sample, idle, active, initial)) hooks_.report(e);

    // Apps.
    const auto started = subscribed("app_started");
    const auto closed = subscribed("app_closed");
    // With neither app trigger subscribed, the process tracker is reset instead of stepped, and
    // nothing is reported for either kind.
    if (!started && !closed) {
        procs_.reset();
    } else {
        std::optional<AppFilter> start_filter, close_filter;
        if (started) start_filter = apps(*started);
        if (closed) close_filter = apps(*closed);
        for (const auto& e : procs_.step(start_filter, close_filter, initial)) hooks_.report(e);
    }

    // Screen lock.
    if (screen_ok_) {
        // Clearing the last state means a later subscription starts with no previous reading to
        // compare against.
        if (!subscribed("screen")) {
            last_screen_.reset();
        } else if (auto locked = probes_.screen_locked()) {
            if (auto e = screen_rule(last_screen_, *locked, initial)) hooks_.report(*e);
        }
    }

    // The counter is incremented before battery_due sees it, so the first cycle passes 1.
    ++cycle_;

    // Battery and charging.
    if (has_battery_) {
        const auto level = subscribed("battery_level");
        const bool charging = subscribed("charging").has_value();
        if (!level && !charging) {
            battery_.last_charging.reset();
        } else if (battery_due(initial, cycle_, battery_)) {
            if (auto reading = probes_.battery())
                for (const auto& e : battery_rules(battery_, *reading, level, charging, initial)) hooks_.report(e);
        }
    }

    // The wall reading is stored only at the end, after the wake check has used the previous
    // cycle's value.
    last_wall_ = wall;
}

void Watcher::run(WatchTimes times) {
    start();
    for (;;) {
        probes_.sleep(times.period);
        // The sleep comes first, so the first cycle runs one period (2000 ms by default) after
        // start's readings.
        cycle();
    }
}

}  // namespace corvane::automations::watch
