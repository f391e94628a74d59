#include "automations/automations.hpp"

#include <chrono>
#include <fstream>
#include <mutex>

#include "automations/events.hpp"
#include "automations/log.hpp"
#include "automations/sync.hpp"
#include "automations/watch/engine.hpp"
#include "platform/wallclock.hpp"

namespace corvane::automations {
namespace {

constexpr std::int64_t kRecentBoot = 900;  // seconds

std::mutex cell_mutex;
std::optional<Context> cell;

}  // namespace

std::optional<Context> context() {
    std::lock_guard lock(cell_mutex);
    return cell;
}

std::int64_t now() { return wallclock::unix_seconds(); }

std::optional<std::int64_t> uptime_seconds() {
    std::ifstream in("/proc/uptime");
    double seconds = 0;
    if (!(in >> seconds) || seconds < 0) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

void set_context(shell::App app, std::shared_ptr<AppState> state) {
    std::lock_guard lock(cell_mutex);
    if (!cell) cell = Context{std::move(app), std::move(state)};
}

void start(shell::App app, std::shared_ptr<AppState> state) {
    set_context(app, state);
    if (auto up = uptime_seconds(); up && *up < kRecentBoot) {
        state->automations.inner.update([](Inner& inner) { inner.startup = now(); });
    }
    runtime::submit_blocking([state] { load_log(*state); });
    runtime::spawn("automations", sync_loop(state));
    runtime::spawn("automations", send_loop(state));
    watch::start_thread(state);
}

Probes probes_of(const AppState& state) {
    return state.automations.inner.with([](const Inner& inner) {
        return Probes{inner.idle_ok, inner.screen_ok, inner.has_battery};
    });
}

void watcher_ready(AppState& state, Probes probes) {
    const bool late = state.automations.inner.update([&](Inner& inner) {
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
