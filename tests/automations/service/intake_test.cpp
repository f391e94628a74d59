// Actions taken in from the feed and their results, against a fake service.
#include <gtest/gtest.h>

#include <limits>

#include "automations/intake.hpp"
#include "automations/log.hpp"
#include "support.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations::testing {
namespace {

using nlohmann::json;
using test::Reply;

constexpr const char* kResult = "/automations/device/result";

// Teardown waits for every task holding the engine or state, since action and result tasks keep
// running after handle returns.
struct Intake : ::testing::Test {
    void TearDown() override { settle(engine); }

    ResultTimes times() {
        ResultTimes t;
        t.sleep = clock.sleeper();
        t.clock = clock.clock();
        return t;
    }
    std::vector<json> results() {
        std::vector<json> out;
        for (auto& r : requests_to(svc, kResult)) out.push_back(json::parse(r.body));
        return out;
    }

    test::TempHome home;
    test::FakeService svc;
    std::shared_ptr<AppState> state = signed_in(svc);
    std::shared_ptr<Engine> engine = engine_of(state);
    VirtualTime clock;
};

// Builds an action message from the feed for the Lights automation; the action type defaults to
// notify.
json action(json id, const char* type = "notify") {
    return json{{"event", "action"}, {"id", id}, {"automation", "Lights"}, {"action", {{"type", type}}}};
}

TEST_F(Intake, TheSameIdRunsOnceAndEachResultIsPostedOnce) {
    svc.on("POST", kResult, Reply{.status = 200});
    handle(engine, action(1), times());
    // The id as a string matches the number 1 already seen, so this copy does not run.
    handle(engine, action("1"), times());
    // Types match by exact case, so Notify is unknown and fails with its name quoted in the
    // message.
    handle(engine, action(2, "Notify"), times());
    ASSERT_TRUE(svc.wait_for_requests(2));
    ASSERT_TRUE(eventually([&] { return log_entries(*state).size() == 2; }));
    auto posted = results();
    ASSERT_EQ(posted.size(), 2u);
    // The two results come from separate tasks and may arrive in either order, so they are sorted
    // by id before checking.
    std::sort(posted.begin(), posted.end(), [](const json& a, const json& b) { return a["id"] < b["id"]; });
    EXPECT_EQ(posted[0]["id"], 1);
    EXPECT_EQ(posted[0]["ok"], false);  // no kind runs without its steps
    EXPECT_EQ(posted[1],
              json({{"id", 2}, {"message", "This version of the desktop app can't do “Notify”"}, {"ok", false}}));
    EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer acc");
}

TEST_F(Intake, MessagesWithoutAnIdLeaveNoTrace) {
    // A floating-point id and a string with a letter in it are both ignored; neither is marked
    // seen.
    handle(engine, json{{"id", 17.0}, {"action", {{"type", "notify"}}}}, times());
    handle(engine, json{{"id", "17a"}}, times());
    EXPECT_TRUE(inner_of(*state, [](EngineState& i) { return i.seen.empty(); }));
}

TEST_F(Intake, ACancelBeforeItsActionEndsItSilently) {
    svc.on("POST", kResult, Reply{.status = 200});
    // The cancel comes first with the id as a string and still matches action 5, which then posts
    // no result and logs nothing.
    cancel(*state, json{{"action_id", "5"}, {"reason", "timed_out"}});
    handle(engine, action(5), times());
    handle(engine, action(6), times());
    ASSERT_TRUE(svc.wait_for_requests(1));
    ASSERT_TRUE(eventually([&] { return !log_entries(*state).empty(); }));
    EXPECT_EQ(results().at(0)["id"], 6);
    auto logged = log_entries(*state);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].what, "notify");
    EXPECT_EQ(logged[0].automation, "Lights");
    EXPECT_EQ(logged[0].kind, "action");
}

TEST_F(Intake, AnExpiredActionIsLoggedAndItsResultRetriedUntilExpiryPlus120) {
    svc.on("POST", kResult, Reply{.status = 500});
    Incoming in;
    in.id = 8;
    in.type = "notify";
    in.expires = now() - 10;  // deadline: 110 s from now
    runtime::block_on(post_result(state, in, Outcome::fail("expired"), times()));
    // Retries stop after the wait that carries the clock past 110 s: 3, 9, 21, 45, 93 and then 153
    // elapsed, so seven posts.
    EXPECT_EQ(clock.waits(), (std::vector<std::int64_t>{3, 6, 12, 24, 48, 60}));
    auto posted = results();
    ASSERT_EQ(posted.size(), 7u);
    EXPECT_EQ(posted[0], json({{"id", 8}, {"message", "expired"}, {"ok", false}}));

    auto item = action(9);
    item["expires_at"] = now() - 1;
    item["test"] = true;
    svc.on("POST", kResult, Reply{.status = 200});
    // An action already past expires_at is not run; handle posts expired and logs it, keeping the
    // test flag.
    handle(engine, item, times());
    ASSERT_TRUE(eventually([&] { return results().size() == 8; }));
    EXPECT_EQ(results().back(), json({{"id", 9}, {"message", "expired"}, {"ok", false}}));
    auto logged = log_entries(*state);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_FALSE(logged[0].ok);
    EXPECT_EQ(logged[0].message, "expired");
    EXPECT_TRUE(logged[0].test);
}

TEST_F(Intake, WithoutExpiryResultsAreRetriedFor900Seconds) {
    // A renewal failure, a busy answer and a bad gateway are all retried with the same doubling
    // from 3, with no 30 s wait for the 429.
    for (int status : {401, 429, 502}) svc.once("POST", kResult, Reply{.status = status});
    svc.on("POST", kResult, Reply{.status = 503});
    Incoming in;
    in.id = 3;
    runtime::block_on(post_result(state, in, Outcome::success("done"), times()));
    auto waits = clock.waits();
    ASSERT_GE(waits.size(), 6u);
    EXPECT_EQ(std::vector<std::int64_t>(waits.begin(), waits.begin() + 6),
              (std::vector<std::int64_t>{3, 6, 12, 24, 48, 60}));
    // The attempt after the wait that passed 900 s is the last.
    std::int64_t total = 0;
    for (auto w : waits) total += w;
    EXPECT_GT(total, 900);
    // The last wait is the first to carry the total past 900, and the attempt after it ends the
    // retries.
    EXPECT_LE(total - waits.back(), 900);
}

TEST_F(Intake, AnExpiryAtTheEndOfTimeKeepsItsResultRetried) {
    // The grace added to it must not wrap round into the past and end the retries.
    svc.once("POST", kResult, Reply{.status = 502});
    svc.on("POST", kResult, Reply{.status = 200});
    Incoming in;
    in.id = 4;
    // Adding the 120 s grace to this expiry would overflow an int64.
    in.expires = std::numeric_limits<std::int64_t>::max() - 1;
    runtime::block_on(post_result(state, in, Outcome::success("done"), times()));
    EXPECT_EQ(results().size(), 2u);
    // One 502, one wait of 3, then the 200 ends it: two posts.
    EXPECT_EQ(clock.waits(), (std::vector<std::int64_t>{3}));
}

TEST_F(Intake, AFinalRefusalStopsAtOnce) {
    // Each of these answers ends posting on the first attempt with no wait, the 201 included.
    for (int status : {400, 404, 302, 201}) {
        svc.once("POST", kResult, Reply{.status = status});
        Incoming in;
        in.id = status;
        runtime::block_on(post_result(state, in, Outcome::success("ok"), times()));
    }
    EXPECT_EQ(results().size(), 4u);
    EXPECT_TRUE(clock.waits().empty());
}

}  // namespace
}  // namespace corvane::automations::testing
