// Renewing the access token and the heartbeat, against the fake service on 127.0.0.1.
#include <gtest/gtest.h>

#include <future>

#include "auth/auth.hpp"
#include "platform/json/json.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Each test gets its own home, fake service and signed-in state with access token "old" and
// refresh token "R".
class Refresh : public ::testing::Test {
protected:
    test::TempHome home;
    test::FakeService service;
    AppState state{signed_in()};

    Config signed_in() {
        Config c;
        // The trailing slashes are still expected to reach "/api/device/refresh", so the base URL
        // and the path are joined without doubled slashes.
        c.api_url = service.url("/api///");
        c.access_token = "old";
        c.refresh_token = "R";
        c.notify_cursor = "stored-cursor";
        return c;
    }

    // What a caller holds: a copy taken before a change elsewhere.
    Config caller() {
        auto c = state.config.copy();
        // Its cursor differs from the stored one, so a test can tell which configuration a result
        // was built from.
        c.notify_cursor = "caller-cursor";
        return c;
    }

    // block_on runs the asynchronous refresh to its end on the test thread and hands back its
    // result.
    std::optional<Config> refresh(Config c) { return runtime::block_on(auth::refresh_access(state, std::move(c))); }
};

}  // namespace

TEST_F(Refresh, StoresTheNewTokenAndReturnsTheCallersConfiguration) {
    service.on("POST", "/api/device/refresh", test::Reply{.body = R"({"access_token": "new", "extra": 1})"});
    auto got = refresh(caller());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->access_token, "new");
    EXPECT_EQ(got->notify_cursor, "caller-cursor");
    // The stored configuration gets the new token but keeps its own cursor; the caller's copy
    // never overwrites it.
    EXPECT_EQ(state.config.copy().access_token, "new");
    EXPECT_EQ(state.config.copy().notify_cursor, "stored-cursor");
    // The save is queued, so it is flushed before config::load reads the file back.
    state.config_saves.flush();
    EXPECT_EQ(config::load().access_token, "new");

    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    // The refresh body holds only the refresh token, and no bearer header is sent.
    EXPECT_EQ(json::parse(sent[0].body).value(), (json::Json{{"refresh_token", "R"}}));
    EXPECT_FALSE(sent[0].has_header("Authorization"));
}

TEST_F(Refresh, SignedOutMakesNoRequest) {
    auto c = caller();
    c.refresh_token.clear();
    EXPECT_FALSE(refresh(c));
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(Refresh, ARefusedOrUnreadableReplyGivesNothing) {
    const test::Reply replies[] = {
        {.status = 401, .body = R"({"access_token": "new"})"},
        {.status = 500},
        {.body = R"({"access_token": 5})"},
        {.body = R"({"access_token": null})"},
        {.body = R"({"token": "new"})"},
        {.body = R"(["access_token", "new"])"},
        {.body = "access_token=new", .content_type = "text/plain"},
        {.body = ""},
    };
    for (const auto& reply : replies) {
        // once queues a single reply per round: a refusal, a server error, a non-string, null or
        // missing token, a non-object, non-JSON text or an empty body.
        service.once("POST", "/api/device/refresh", reply);
        EXPECT_FALSE(refresh(caller())) << reply.status << " " << reply.body;
    }
    EXPECT_EQ(state.config.copy().access_token, "old");
}

// An empty string is still a string, so it counts as success.
TEST_F(Refresh, AnEmptyTokenIsStillAToken) {
    service.on("POST", "/api/device/refresh", test::Reply{.body = R"({"access_token": ""})"});
    auto got = refresh(caller());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->access_token, "");
}

TEST_F(Refresh, AnUnreachableServiceGivesNothing) {
    auto c = caller();
    // Nothing listens on loopback port 1, so the connection fails.
    c.api_url = "http://127.0.0.1:1";
    EXPECT_FALSE(refresh(c));
}

TEST_F(Refresh, ARefreshThatCompletesAfterSignOutStoresNothing) {
    // The 300 ms delay keeps the refresh in flight while the sign-out finishes and is saved.
    service.on("POST", "/api/device/refresh", test::Reply{.body = R"({"access_token": "new"})", .delay = 300ms});
    auto pending = std::async(std::launch::async, [&] { return refresh(caller()); });
    ASSERT_TRUE(service.wait_for_requests(1));
    ASSERT_TRUE(runtime::block_on(config::saved(auth::sign_out(state))));
    EXPECT_FALSE(pending.get());
    // The late reply must not bring a token back, neither in memory nor on disk.
    EXPECT_EQ(state.config.copy().access_token, "");
    EXPECT_EQ(config::load().access_token, "");
}

TEST_F(Refresh, PingReportsTheStatusOrZero) {
    service.once("POST", "/api/device/ping", test::Reply{.status = 204});
    // Replies queued with once are served in order: 204 first, then 401.
    service.once("POST", "/api/device/ping", test::Reply{.status = 401});
    EXPECT_EQ(runtime::block_on(auth::ping(caller())), 204);
    EXPECT_EQ(runtime::block_on(auth::ping(caller())), 401);
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 2u);
    // ping sends the caller's token as a bearer with an empty body.
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer old");
    EXPECT_EQ(sent[0].body, "");

    auto unreachable = caller();
    unreachable.api_url = "http://127.0.0.1:1/";
    // When there is no reply at all, the result is 0.
    EXPECT_EQ(runtime::block_on(auth::ping(unreachable)), 0);
}
