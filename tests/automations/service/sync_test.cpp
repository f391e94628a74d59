// The sync loop end to end against a fake service, with short waits.
#include <gtest/gtest.h>

#include <future>

#include "automations/capabilities.hpp"
#include "automations/events.hpp"
#include "automations/sync.hpp"
#include "platform/json/json.hpp"
#include "support.hpp"
#include "support/running_task.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations::testing {

using namespace asio::experimental::awaitable_operators;

namespace {

using nlohmann::json;
using test::Reply;

constexpr const char* kCaps = "/automations/device/capabilities";
constexpr const char* kSubs = "/automations/device/subscriptions";
constexpr const char* kActions = "/automations/device/actions";

// Shortens the watcher poll and the back-off so passes follow each other within milliseconds.
SyncTimes fast() {
    SyncTimes t;
    t.watch_poll = 10ms;
    t.backoff_start = 50ms;
    t.backoff_max = 200ms;
    return t;
}

struct Sync : ::testing::Test {
    // Waits until only the fixture holds the engine and, through it, the state, so the loop has
    // ended.
    void TearDown() override { settle(engine); }

    // Default answers for a good pass: capabilities accepted, two subscriptions, no open actions;
    // watch_ready is set so the first pass need not wait for the watcher.
    Sync() {
        svc.on("PUT", kCaps, Reply{.status = 204, .body = ""});
        svc.on("GET", kSubs,
               Reply{.body = R"({"triggers":[{"type":"startup"},{"type":"idle","params":{"minutes":5}}]})"});
        svc.on("GET", kActions, Reply{.body = R"({"actions":[]})"});
        state->automations.inner.update([](EngineState& i) { i.watch_ready = true; });
    }
    std::string status() {
        return inner_of(*state, [](EngineState& i) { return i.status; });
    }
    std::optional<std::string> failure() {
        return inner_of(*state, [](EngineState& i) { return i.error; });
    }

    test::TempHome home;
    test::FakeService svc;
    std::shared_ptr<AppState> state = signed_in(svc);
    std::shared_ptr<Engine> engine = engine_of(state);
};

TEST_F(Sync, APassPublishesSubscribesAndReportsStartupWithTheStartTime) {
    state->automations.inner.update([&](auto& v) { v.startup = 12345; });
    const Config config = state->config.copy();
    // Built from the same state and config before the loop runs, so the put body must match it
    // byte for byte.
    const std::string document = corvane::json::compact(capabilities(*state, config));
    test::RunningTask loop(sync_loop(engine, fast()));
    ASSERT_TRUE(eventually([&] { return status() == "ready"; }));

    auto put = requests_to(svc, kCaps);
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(put[0].body, document);
    EXPECT_EQ(put[0].header("Content-Type"), "application/json");
    EXPECT_EQ(put[0].header("Authorization"), "Bearer acc");
    // capabilities lists notify and then open_url first in the actions array.
    EXPECT_TRUE(put[0].body.starts_with(R"({"actions":[{"type":"notify"},{"type":"open_url"})"));
    EXPECT_EQ(failure(), std::nullopt);
    auto subs = inner_of(*state, [](EngineState& i) { return i.subs; });
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[1].params, json({{"minutes", 5}}));
    EXPECT_TRUE(inner_of(*state, [](EngineState& i) { return i.subs_fresh; }));

    // The start-up event is queued with the time the program started.
    auto queue = inner_of(*state, [](EngineState& i) { return i.queue; });
    ASSERT_EQ(queue.size(), 1u);
    // The event's at is the stored start time, 12345, not the time of the pass.
    EXPECT_EQ(corvane::json::compact(event_body(queue[0])), R"({"at":12345,"data":{},"type":"startup"})");
    // Cleared once queued, so a later pass does not queue start-up again.
    EXPECT_FALSE(inner_of(*state, [](EngineState& i) { return i.startup.has_value(); }));
    // The open-actions check follows every good pass.
    ASSERT_TRUE(eventually([&] { return !requests_to(svc, kActions).empty(); }));

    // The same document is not sent twice; the subscriptions are fetched again.
    state->automations.wake.fire();
    ASSERT_TRUE(eventually([&] { return requests_to(svc, kSubs).size() == 2; }));
    EXPECT_EQ(requests_to(svc, kCaps).size(), 1u);
    ASSERT_TRUE(eventually([&] { return status() == "ready"; }));
    // No send loop runs in this test, so the one start-up event stays queued across both passes.
    EXPECT_EQ(inner_of(*state, [](EngineState& i) { return i.queue.size(); }), 1u);  // startup only once
}

// Stores what built_on_pool returns, success or failure, in out.
runtime::Task<void> keep_build(std::function<std::string()> build, std::optional<Result<std::string>>& out) {
    out = co_await built_on_pool(std::move(build));
}

runtime::Task<void> cancelled_at_once(std::function<std::string()> build, std::optional<Result<std::string>>& out) {
    // The zero sleep wins the race, so the || operator cancels keep_build while the build is still
    // blocked on the pool.
    co_await (keep_build(std::move(build), out) || runtime::sleep(0ms));
}

TEST(DocumentBuild, ACancelledOrFailedBuildIsAFailureWithTheRuntimesText) {
    // Held on the pool until the wait for it has been called off.
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    std::optional<Result<std::string>> cancelled;
    // The build waits on the shared future, so it cannot finish before the cancellation.
    runtime::block_on(cancelled_at_once([held] { return held.wait(), std::string("{}"); }, cancelled));
    // Frees the pool thread, which would otherwise stay blocked after the test.
    release.set_value();
    ASSERT_TRUE(cancelled) << "the cancellation escaped the pass";
    ASSERT_FALSE(*cancelled);
    // A cancelled wait comes back as a failure carrying the operation_aborted text rather than as
    // an exception.
    EXPECT_EQ(cancelled->error(), asio::system_error(asio::error::operation_aborted).what());

    std::optional<Result<std::string>> thrown;
    // An exception thrown by the build becomes a failure carrying its what() text.
    runtime::block_on(keep_build([]() -> std::string { throw std::runtime_error("no document"); }, thrown));
    ASSERT_TRUE(thrown && !*thrown);
    EXPECT_EQ(thrown->error(), "no document");
}

TEST_F(Sync, FailuresShowTheirTextAndBackOff) {
    svc.once("PUT", kCaps, Reply{.status = 404});
    svc.once("PUT", kCaps, Reply{.status = 500, .body = R"({"error":"Down for maintenance"})"});
    svc.once("PUT", kCaps, Reply{.status = 500});
    test::RunningTask loop(sync_loop(engine, fast()));
    // A 404 reads as the server lacking device automations and sets the status to error; the next
    // two passes show the body's error field, then the bare status code.
    ASSERT_TRUE(eventually([&] { return failure() == "This Corvane server doesn't do device automations yet"; }));
    EXPECT_EQ(status(), "error");
    ASSERT_TRUE(eventually([&] { return failure() == "Down for maintenance"; }));
    ASSERT_TRUE(eventually([&] { return failure() == "Corvane answered 500"; }));
    ASSERT_TRUE(eventually([&] { return status() == "ready"; }));
    EXPECT_EQ(failure(), std::nullopt);
    // Three failures and one success: each pass puts the document again until one is accepted.
    EXPECT_EQ(requests_to(svc, kCaps).size(), 4u);
}

TEST_F(Sync, SigningOutEmptiesTheStateAndANewAccountPublishesAgain) {
    test::RunningTask loop(sync_loop(engine, fast()));
    ASSERT_TRUE(eventually([&] { return status() == "ready"; }));
    state->config.update([&](auto& v) { v.access_token.clear(); });
    state->automations.inner.update([&](auto& v) {
        // An event queued after signing out must also be cleared by the next pass.
        v.queue.push_back(Queued{"idle", json::object(), 1, false, now(), 99});
    });
    state->automations.wake.fire();
    // Signed out, the pass empties the status, subscriptions, queue and last_caps.
    ASSERT_TRUE(eventually([&] { return status().empty(); }));
    EXPECT_TRUE(
        inner_of(*state, [](EngineState& i) { return i.subs.empty() && i.queue.empty() && i.last_caps.empty(); }));

    state->config.update([&](auto& v) {
        v.access_token = "acc2";
        v.refresh_token = "ref2";
    });
    state->automations.wake.fire();
    // With last_caps emptied, the new account's pass puts the document again, authorized with the
    // new token.
    ASSERT_TRUE(eventually([&] { return requests_to(svc, kCaps).size() == 2; }));
    EXPECT_EQ(requests_to(svc, kCaps)[1].header("Authorization"), "Bearer acc2");
    ASSERT_TRUE(eventually([&] { return status() == "ready"; }));
}

TEST_F(Sync, WithoutTheWatcherTheFirstPassWaitsItsTurnsThenGoesAhead) {
    state->automations.inner.update([&](auto& v) { v.watch_ready = false; });
    // With watch_ready false the first pass waits its turns of watch_poll, then publishes without
    // the watcher's triggers.
    test::RunningTask loop(sync_loop(engine, fast()));
    ASSERT_TRUE(eventually([&] { return status() == "ready"; }));
    auto doc = json::parse(requests_to(svc, kCaps).at(0).body);
    EXPECT_EQ(doc["triggers"].size(), 3u);  // none that needs a probe
    watcher_ready(*state, Probes{true, true, true});
    ASSERT_TRUE(eventually([&] { return requests_to(svc, kCaps).size() == 2; }));
    // Once the watcher reports all three probes true, another put lists all eight triggers.
    EXPECT_EQ(json::parse(requests_to(svc, kCaps)[1].body)["triggers"].size(), 8u);
}

}  // namespace
}  // namespace corvane::automations::testing
