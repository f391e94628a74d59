// The watcher's hooks over the real shared state: what the engine sees of a cycle.
#include "automations/watch/engine.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>

#include "automations/automations.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations::watch {
namespace {

using nlohmann::json;

std::shared_ptr<AppState> signed_in_with(std::vector<Subscription> subs) {
    Config config;
    config.access_token = "token";
    auto state = std::make_shared<AppState>(config);
    state->automations.inner.update([&](EngineState& inner) { inner.subs = std::move(subs); });
    return state;
}

TEST(EngineHooks, SubscriptionsFollowTheCycleCopyOfTheConfiguration) {
    auto state = signed_in_with({{"idle", json{{"minutes", 5}}}});
    auto hooks = engine_hooks(state);

    auto subscribed = hooks.subscriptions();
    ASSERT_TRUE(subscribed("idle"));
    EXPECT_EQ(*subscribed("idle"), (json{{"minutes", 5}}));
    EXPECT_FALSE(subscribed("screen_locked"));

    // Signing out shows from the next cycle's copy on.
    state->config.update([](Config& c) { c.access_token.clear(); });
    EXPECT_TRUE(subscribed("idle"));
    EXPECT_FALSE(hooks.subscriptions()("idle"));
}

TEST(EngineHooks, FreshSubscriptionsAreTakenOnce) {
    auto state = signed_in_with({});
    auto hooks = engine_hooks(state);
    state->automations.inner.update([](EngineState& inner) { inner.subs_fresh = true; });
    EXPECT_TRUE(hooks.take_fresh());
    EXPECT_FALSE(hooks.take_fresh());
}

TEST(EngineHooks, IdleSamplesAreKeptForValueReadings) {
    auto state = signed_in_with({});
    auto hooks = engine_hooks(state);
    hooks.idle_sample(42);
    EXPECT_EQ(state->automations.inner.with([](const EngineState& i) { return i.idle_secs; }), 42);
    hooks.idle_sample(std::nullopt);
    EXPECT_EQ(state->automations.inner.with([](const EngineState& i) { return i.idle_secs; }), std::nullopt);
}

TEST(EngineHooks, ReportedEventsOfSubscribedTriggersJoinTheQueue) {
    test::TempHome home;  // the event log is written under the configuration folder
    auto state = signed_in_with({{"screen_locked", json::object()}});
    auto hooks = engine_hooks(state);
    hooks.report(Event{"screen_locked", json{{"locked", true}}, false});
    hooks.report(Event{"idle", json{{"idle", true}}, false});  // not subscribed
    auto queue = state->automations.inner.with([](const EngineState& i) { return i.queue; });
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().type, "screen_locked");
}

TEST(EngineHooks, ReadyStoresWhatTheWatcherCanServe) {
    auto state = signed_in_with({});
    auto hooks = engine_hooks(state);
    hooks.ready(true, false, true);
    const Probes probes = probes_of(*state);
    EXPECT_TRUE(probes.idle_ok);
    EXPECT_FALSE(probes.screen_ok);
    EXPECT_TRUE(probes.has_battery);
}

TEST(WatcherThread, NoThreadToBeHadLeavesStartUpGoingOn) {
    // Run in a process of its own: every thread made there after this asks for more
    // stack than the address space holds, so none can be.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto state = signed_in_with({});
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, std::size_t{1} << 50);
            if (pthread_setattr_default_np(&attr) != 0) std::exit(2);
            start_thread(std::move(state));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::automations::watch
