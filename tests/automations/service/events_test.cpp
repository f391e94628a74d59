// The event sender end to end: waits run in virtual time and are read back.
#include <gtest/gtest.h>

#include "automations/events.hpp"
#include "automations/log.hpp"
#include "support.hpp"
#include "support/running_task.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations::testing {
namespace {

using nlohmann::json;
using test::Reply;

constexpr const char* kEvent = "/automations/device/event";

// Members are built in declaration order, so the service exists before signed_in reads its
// address.
struct Sender : ::testing::Test {
    // Waits until only the fixture holds the state, so no send loop started in a test outlives the
    // service, clock or home.
    void TearDown() override { settle(state); }

    // Subscribes to idle and startup only; report drops any other type, such as the screen event
    // in the second test.
    Sender() {
        state->automations.inner.update([](EngineState& i) {
            i.subs = {Subscription{"idle", json::object()}, Subscription{"startup", json::object()}};
        });
    }
    // Waits go through the virtual clock, which records each one and moves time on at once, so
    // long back-offs take milliseconds.
    SendTimes times() {
        SendTimes t;
        t.sleep = clock.sleeper();
        t.clock = clock.clock();
        return t;
    }
    std::size_t queued() {
        return inner_of(*state, [](EngineState& i) { return i.queue.size(); });
    }
    std::vector<std::string> bodies() {
        std::vector<std::string> out;
        for (auto& r : requests_to(svc, kEvent)) out.push_back(r.body);
        return out;
    }

    test::TempHome home;
    test::FakeService svc;
    std::shared_ptr<AppState> state = signed_in(svc);
    VirtualTime clock;
};

TEST_F(Sender, BusyAndFailedAnswersWaitAsToldThenTheEventGoes) {
    svc.once("POST", kEvent, Reply{.status = 429, .headers = {{"Retry-After", "0"}}});
    svc.once("POST", kEvent, Reply{.status = 429, .headers = {{"Retry-After", "5000"}}});
    svc.once("POST", kEvent, Reply{.status = 429});
    svc.once("POST", kEvent, Reply{.status = 500});
    svc.once("POST", kEvent, Reply{.status = 503});
    svc.once("POST", kEvent, Reply{.status = 401});  // the renewal fails: no refresh script
    svc.once("POST", kEvent, Reply{.status = 500});
    svc.on("POST", kEvent, Reply{.status = 200});

    report(*state, "idle", json{{"minutes", 5}}, false);
    test::RunningTask sender(send_loop(state, times()));
    ASSERT_TRUE(eventually([&] { return queued() == 0; }));
    // Waits pair with answers in order: Retry-After 0 still waits 1, 5000 is held to 600, a 429
    // without the header waits 30, then the 500, 503, 401 and 500 double from 3 to 24; seven
    // waits, eight posts.
    EXPECT_EQ(clock.waits(), (std::vector<std::int64_t>{1, 600, 30, 3, 6, 12, 24}));
    ASSERT_EQ(requests_to(svc, kEvent).size(), 8u);
    // Each attempt resends the same queued event, so every body carries the first report's data.
    for (const auto& body : bodies()) EXPECT_EQ(json::parse(body)["data"], json({{"minutes", 5}}));

    // A good answer resets the back-off; a 404 drops an event for good and the next goes
    // at once.
    svc.once("POST", kEvent, Reply{.status = 404});
    // Traced: send 8 is minute six, dropped by the 404; send 9 is minute seven meeting this 500;
    // after a wait of 3 it goes again as send 10.
    svc.once("POST", kEvent, Reply{.status = 500});
    report(*state, "idle", json{{"minutes", 6}}, false);
    report(*state, "idle", json{{"minutes", 7}}, false);
    ASSERT_TRUE(eventually([&] { return queued() == 0; }));
    auto sent = bodies();
    ASSERT_EQ(sent.size(), 11u);
    EXPECT_EQ(json::parse(sent[8])["data"]["minutes"], 6);
    EXPECT_EQ(json::parse(sent[9])["data"]["minutes"], 7);
    EXPECT_EQ(json::parse(sent[10])["data"]["minutes"], 7);
    EXPECT_EQ(clock.waits().back(), 3);
}

TEST_F(Sender, InitialEventsAreSentButNotLoggedAndUnsubscribedOnesAreDropped) {
    svc.on("POST", kEvent, Reply{.status = 202});
    report(*state, "screen", json{{"state", "locked"}}, false);  // not subscribed
    // An initial report is queued but not logged; the ordinary report after it is logged with its
    // minutes as the detail.
    report(*state, "idle", json{{"minutes", 1}}, true);
    EXPECT_EQ(queued(), 1u);
    EXPECT_TRUE(log_entries(*state).empty());
    report(*state, "idle", json{{"minutes", 2}}, false);
    auto logged = log_entries(*state);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].detail, "2 min");

    test::RunningTask sender(send_loop(state, times()));
    ASSERT_TRUE(eventually([&] { return queued() == 0; }));
    auto sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    auto first = json::parse(sent[0]);
    EXPECT_EQ(first["initial"], true);
    // Only the initial event carries the initial key; the others leave it out.
    EXPECT_FALSE(json::parse(sent[1]).contains("initial"));
    // The sender authorizes with the access token that signed_in stored.
    EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer acc");
}

TEST_F(Sender, AfterAnHourOfFailuresTheEventIsDroppedButAStartTimeAloneDoesNotAgeIt) {
    svc.on("POST", kEvent, Reply{.status = 500});
    report(*state, "startup", json::object(), false);
    // Two hours before the virtual clock starts, so the event's own time is already well past the
    // hour.
    const std::int64_t started = now() - 7200;
    {
        // The start-up event carries the time the program started, long ago.
        state->automations.inner.update([&](EngineState& i) { i.queue.back().at = started; });
    }
    test::RunningTask sender(send_loop(state, times()));
    ASSERT_TRUE(eventually([&] { return queued() == 0; }));
    auto sent = bodies();
    ASSERT_GE(sent.size(), 60u);
    EXPECT_EQ(json::parse(sent[0])["at"], started);
    // Dropped by the first look at the queue past the hour, not before.
    EXPECT_GT(clock.offset(), 3600);
    // The hour is measured on the virtual clock, not from the event's at time: the event goes once
    // more than 3600 s have passed, and within a minute of that.
    EXPECT_LE(clock.offset(), 3600 + 60);
}

TEST_F(Sender, TheQueueHoldsFiftyAndSignedOutEventsAreRefused) {
    // Fifty-one reports leave fifty queued; being initial, none of them is logged.
    for (int i = 0; i < 51; ++i) report(*state, "idle", json{{"minutes", i}}, true);
    EXPECT_EQ(queued(), 50u);
    // With no access token a report is neither queued nor logged.
    state->config.update([&](Config& c) { c.access_token.clear(); });
    report(*state, "idle", json{{"minutes", 99}}, false);
    EXPECT_EQ(queued(), 50u);
    EXPECT_TRUE(log_entries(*state).empty());
}

}  // namespace
}  // namespace corvane::automations::testing
