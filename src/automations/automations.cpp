/*
 * Starts the engine and carries the watcher's probe flags to the sync loop. start records a
 * start-up time after a recent boot, loads the log on the blocking pool, and spawns the sync loop,
 * the event sender and the watcher thread. watcher_ready stores the flags, and probes_of reads
 * them back under the same lock.
 */
#include "automations/automations.hpp"

#include <chrono>
#include <fstream>

#include "automations/events.hpp"
#include "automations/log.hpp"
#include "automations/sync.hpp"
#include "automations/watch/engine.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/wallclock.hpp"

namespace corvane::automations {
namespace {

// 900 s is 15 minutes after boot.
constexpr std::int64_t kRecentBoot = 900;  // seconds

}  // namespace

Engine::Engine(std::shared_ptr<AppState> state, Reach reach) : state_(std::move(state)), reach_(std::move(reach)) {}

std::optional<std::int64_t> uptime_seconds() {
    std::ifstream in("/proc/uptime");
    double seconds = 0;
    // The first field of /proc/uptime is seconds since boot, with a fraction that the cast drops:
    // 123.9 gives 123.
    if (!(in >> seconds) || seconds < 0) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

void Engine::start() {
    // With an unknown up-time, no start-up time is recorded.
    if (auto up = uptime_seconds(); up && *up < kRecentBoot) {
        state_->automations.inner.update([](EngineState& inner) { inner.startup = now(); });
    }
    runtime::submit_blocking([state = state_] { load_log(*state); });
    // shared_from_this needs the engine to be owned by a shared_ptr; without one it throws
    // std::bad_weak_ptr.
    runtime::spawn("automations", sync_loop(shared_from_this()));
    runtime::spawn("automations", send_loop(state_));
    watch::start_thread(state_);
}

Probes probes_of(const AppState& state) {
    return state.automations.inner.with([](const EngineState& inner) {
        return Probes{inner.idle_ok, inner.screen_ok, inner.has_battery};
    });
}

void watcher_ready(AppState& state, Probes probes) {
    // The flags, the ready mark and the read of sync_went_ahead happen in one update, so the wake
    // decision matches the state just written.
    const bool late = state.automations.inner.update([&](EngineState& inner) {
        inner.idle_ok = probes.idle_ok;
        inner.screen_ok = probes.screen_ok;
        inner.has_battery = probes.has_battery;
        inner.watch_ready = true;
        return inner.sync_went_ahead;
    });
    // Only a sync that went ahead without the flags needs another pass; one still waiting
    // for them publishes them in its first pass.
    if (late) state.automations.wake.fire();
}

}  // namespace corvane::automations
