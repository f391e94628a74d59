// The automations' requests against a fake service on loopback.
#include <gtest/gtest.h>

#include "automations/call.hpp"
#include "support.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations::testing {
namespace {

using nlohmann::json;
using test::Reply;

// Stores the awaited result so that send can return it once block_on finishes.
runtime::Task<void> keep(std::optional<Result<automations::Reply>>& out,
                         runtime::Task<Result<automations::Reply>> task) {
    out.emplace(co_await std::move(task));
}

struct Call : ::testing::Test {
    test::TempHome home;
    test::FakeService svc;
    std::shared_ptr<AppState> state = signed_in(svc);

    // block_on runs the call to completion, so out always holds a value when it is read.
    Result<automations::Reply> send(std::string method, std::string path, std::optional<json> body = {}) {
        std::optional<Result<automations::Reply>> out;
        runtime::block_on(keep(out, call(state, std::move(method), std::move(path), std::move(body))));
        return std::move(*out);
    }
};

// The body is sent compact, with keys sorted and "é" and "/" left unescaped. Without a Retry-After
// header, retry_after stays empty.
TEST_F(Call, SendsTheTokenAndACompactSortedBody) {
    svc.on("POST", "/automations/device/result", Reply{.status = 201, .body = R"({"ok":true})"});
    auto reply = send("POST", "/automations/device/result", json{{"ok", true}, {"id", 3}, {"message", "é/"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->body, json({{"ok", true}}));
    EXPECT_EQ(reply->retry_after, std::nullopt);
    auto r = svc.requests().at(0);
    EXPECT_EQ(r.path, "/automations/device/result");  // both trailing slashes of api_url went
    EXPECT_EQ(r.header("Authorization"), "Bearer acc");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.body, R"({"id":3,"message":"é/","ok":true})");
}

// A call without a body sends no body and no Content-Type header, and an empty reply body reads as
// JSON null.
TEST_F(Call, WithoutABodyNothingIsSentAndAnEmptyReplyIsNull) {
    svc.on("GET", "/automations/device/actions", Reply{.status = 204, .body = ""});
    auto reply = send("GET", "/automations/device/actions");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 204);
    EXPECT_TRUE(reply->body.is_null());
    EXPECT_TRUE(svc.requests().at(0).body.empty());
    EXPECT_FALSE(svc.requests().at(0).has_header("Content-Type"));
}

// Retry-After is read only as a number of seconds; an HTTP date gives nothing. A body that isn't
// JSON becomes null, and the reply still counts as a reply.
TEST_F(Call, ReadsRetryAfterAndKeepsNonJsonRepliesAsReplies) {
    svc.once("POST", "/e", Reply{.status = 429, .body = "slow down", .headers = {{"Retry-After", "120"}}});
    svc.once("POST", "/e", Reply{.status = 429, .headers = {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}});
    auto first = send("POST", "/e", json::object());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->retry_after, 120u);
    EXPECT_TRUE(first->body.is_null());
    EXPECT_EQ(send("POST", "/e", json::object())->retry_after, std::nullopt);
}

// A 401 triggers one token refresh, which stores the new token in the config and repeats the
// request once with it. The second 401 is returned as is, with no further refresh.
TEST_F(Call, A401IsRenewedOnceAndTheSecondAnswerIsFinal) {
    svc.on("GET", "/automations/device/subscriptions", Reply{.status = 401, .body = R"({"error":"expired"})"});
    svc.on("POST", "/device/refresh", Reply{.body = R"({"access_token":"new"})"});
    auto reply = send("GET", "/automations/device/subscriptions");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401);
    auto asked = requests_to(svc, "/automations/device/subscriptions");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].header("Authorization"), "Bearer new");
    EXPECT_EQ(state->config.copy().access_token, "new");
}

// With no token, the call fails with a sentence and the service receives no request.
TEST_F(Call, SignedOutSendsNothing) {
    state->config.update([&](Config& c) { c.access_token.clear(); });
    auto reply = send("GET", "/automations/device/subscriptions");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Sign in first.");
    EXPECT_EQ(svc.request_count(), 0u);
}

TEST_F(Call, NoReplyIsASentence) {
    // Nothing listens on port 1 of loopback, so the connection fails and the error is the readable
    // sentence below.
    state->config.update([&](Config& c) { c.api_url = "http://127.0.0.1:1"; });
    auto reply = send("GET", "/automations/device/subscriptions");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Couldn't reach Corvane. Check your connection and try again.");
}

}  // namespace
}  // namespace corvane::automations::testing
