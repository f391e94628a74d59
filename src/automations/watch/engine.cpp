/*
 * Joins the watcher to the shared application state through hooks that each change EngineState in
 * one short update, and runs the watcher on a detached thread of its own.
 */
#include "automations/watch/engine.hpp"

#include <pthread.h>

#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "automations/automations.hpp"
#include "automations/events.hpp"
#include "automations/switches.hpp"

namespace corvane::automations::watch {

WatchHooks engine_hooks(std::shared_ptr<AppState> state) {
    WatchHooks hooks;
    hooks.subscriptions = [state]() -> Subscribed {
        Config config = state->config.copy();
        // The configuration is copied once per subscriptions call, and the returned lookup reuses
        // that copy for every kind asked about in the cycle.
        return
            [state, config = std::move(config)](const std::string& kind) { return subscribed(*state, config, kind); };
    };
    hooks.report = [state](const Event& event) { report(*state, event.kind, event.data, event.initial); };
    hooks.take_fresh = [state] {
        return state->automations.inner.update(
            [](EngineState& inner) { return std::exchange(inner.subs_fresh, false); });
    };
    hooks.idle_sample = [state](std::optional<std::uint64_t> seconds) {
        std::optional<std::int64_t> stored;
        if (seconds)
            stored =
                static_cast<std::int64_t>(std::min<std::uint64_t>(*seconds, std::numeric_limits<std::int64_t>::max()));
        state->automations.inner.update([&](EngineState& inner) { inner.idle_secs = stored; });
    };
    hooks.ready = [state](bool idle_ok, bool screen_ok, bool has_battery) {
        watcher_ready(*state, Probes{idle_ok, screen_ok, has_battery});
    };
    return hooks;
}

void start_thread(std::shared_ptr<AppState> state) {
    try {
        std::thread([state = std::move(state)]() mutable {
            pthread_setname_np(pthread_self(), "automations");
            Watcher watcher(engine_hooks(std::move(state)), desktop_probes());
            watcher.run();
        }).detach();
    } catch (const std::system_error&) {
        // The program goes on without the watcher: the sync loop stops waiting for its
        // first probe after a few seconds, and the triggers that need it are not offered.
    }
}

}  // namespace corvane::automations::watch
