/*
 * Checks the pure decisions the feed loop is built from, fed with plain values rather than a
 * network. They cover which event kinds to ask for, given the two switches and the sign-in, how
 * the long-poll URL and request are built, and how an item is routed by its event string. They
 * also cover how a wait reply is classed as success, refusal or failure, which status word to
 * show, and when a new cursor is worth storing. Each test calls one function and compares its
 * result with fixed expectations.
 */
#include <gtest/gtest.h>

#include "notify/feed.hpp"

namespace corvane::notify {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The baseline Config that counts as signed in: an API URL and both tokens.
Config signed_in() {
    Config c;
    c.api_url = "https://svc.example/api";
    c.access_token = "acc";
    c.refresh_token = "ref";
    return c;
}

TEST(FeedKinds, FollowTheTwoSwitchesAndTheAccount) {
    Config c = signed_in();
    EXPECT_EQ(feed_kinds(c), "message,delete,send,action,action_cancel,subscriptions");
    c.automations = false;
    // With notifications still on, turning automations off leaves the kind list unchanged.
    EXPECT_EQ(feed_kinds(c), "message,delete,send,action,action_cancel,subscriptions");
    c.notifications = false;
    // With both switches off there are no kinds, so no feed is asked for.
    EXPECT_EQ(feed_kinds(c), std::nullopt);
    c.automations = true;
    // Automations alone keep only the action and subscription kinds.
    EXPECT_EQ(feed_kinds(c), "action,action_cancel,subscriptions");
    c.access_token.clear();
    // Without an access token there are no kinds, even with a switch on.
    EXPECT_EQ(feed_kinds(c), std::nullopt);
}

TEST(WaitUrl, CarriesTimeoutKindsAndTheEncodedCursor) {
    Config c = signed_in();
    // The cursor appears as since only when notify_cursor is set, and always after timeout and
    // kinds.
    EXPECT_EQ(wait_url(c, "k"), "https://svc.example/api/notifications/wait?timeout=50&kinds=k");
    // Trailing slashes on api_url are dropped before the path is appended, so no double slash
    // appears.
    c.api_url = "https://svc.example/api//";
    c.notify_cursor = "abc";
    EXPECT_EQ(wait_url(c, *feed_kinds(c)),
              "https://svc.example/api/notifications/wait?timeout=50"
              "&kinds=message,delete,send,action,action_cancel,subscriptions&since=abc");
    // Letters, digits and - . _ ~ pass through unescaped.
    c.notify_cursor = "1702-09_x.y~z";
    EXPECT_TRUE(wait_url(c, "k").ends_with("&since=1702-09_x.y~z"));
    c.notify_cursor = "a&b=c d/é";
    // Everything else is percent-encoded by its UTF-8 bytes: é becomes %C3%A9 and the space %20.
    EXPECT_TRUE(wait_url(c, "k").ends_with("&since=a%26b%3Dc%20d%2F%C3%A9"));
}

TEST(WaitRequest, CarriesTheBearerAndTheLimits) {
    FeedTimes times;
    auto request = wait_request(signed_in(), "k", times);
    EXPECT_EQ(request.method, "GET");
    ASSERT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(request.headers[0].first, "Authorization");
    EXPECT_EQ(request.headers[0].second, "Bearer acc");
    // Default FeedTimes give a 70 s request timeout, a 15 s connect timeout and a 32 MiB body
    // limit.
    EXPECT_EQ(request.timeout, seconds(70));
    EXPECT_EQ(request.connect_timeout, seconds(15));
    EXPECT_EQ(request.max_body, 32u * 1024 * 1024);
    EXPECT_TRUE(request.body.empty());
}

TEST(Routing, GoesByTheExactEventString) {
    const std::pair<json, Route> cases[] = {
        {{{"event", "send"}, {"title", "x"}}, Route::send},
        {{{"event", "Send"}}, Route::event},
        {{{"event", "action"}}, Route::action},
        {{{"event", "action_cancel"}}, Route::action_cancel},
        {{{"event", "subscriptions"}}, Route::subscriptions},
        {{{"event", "message"}}, Route::event},
        {{{"event", 5}}, Route::event},
        {json::object(), Route::event},
        {json::array({"send"}), Route::event},
        {"send", Route::event},
    };
    // Only the exact lowercase strings get their own routes; "Send", a number, a missing event, an
    // array or a bare string all fall to Route::event, as "message" does.
    for (const auto& [item, route] : cases) EXPECT_EQ(route_of(item), route) << item.dump();
}

// Wraps a status and body as a received reply, so classify sees a response and not a transport
// failure.
net::Outcome replied(long status, std::string body) {
    net::Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

TEST(Classify, TellsSuccessRefusalAndFailureApart) {
    // A 2xx reply succeeds only if its body reads as a wait response; 204 with "{}" passes, while
    // an empty body, non-JSON or events that is not an array fail.
    EXPECT_EQ(classify(replied(200, R"({"events":[],"next":1})")).kind, WaitReply::Kind::success);
    EXPECT_EQ(classify(replied(204, "{}")).kind, WaitReply::Kind::success);
    EXPECT_EQ(classify(replied(200, "")).kind, WaitReply::Kind::failure);
    EXPECT_EQ(classify(replied(200, "not json")).kind, WaitReply::Kind::failure);
    EXPECT_EQ(classify(replied(200, R"({"events":{}})")).kind, WaitReply::Kind::failure);
    // Any non-2xx status, even a redirect, is a refusal that keeps the status; a transport failure
    // such as too_large is a failure instead.
    auto refused = classify(replied(401, "{}"));
    EXPECT_EQ(refused.kind, WaitReply::Kind::refusal);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(classify(replied(500, "")).kind, WaitReply::Kind::refusal);
    EXPECT_EQ(classify(replied(302, "")).kind, WaitReply::Kind::refusal);
    EXPECT_EQ(classify(net::Failure{net::Failure::Kind::too_large, "too big"}).kind, WaitReply::Kind::failure);
}

TEST(StatusWord, FollowsTheNotificationsSwitch) {
    Config c = signed_in();
    // word_at_start returns a word only when it must change, here from off; receiving and
    // reconnecting are left as they stand until word_after reports a cycle's result.
    EXPECT_STREQ(word_at_start(c, "off"), "receiving");
    EXPECT_EQ(word_at_start(c, "receiving"), nullptr);
    EXPECT_EQ(word_at_start(c, "reconnecting"), nullptr);  // until a cycle succeeds
    EXPECT_STREQ(word_after(c, true), "receiving");
    EXPECT_STREQ(word_after(c, false), "reconnecting");
    // With notifications off, every call gives "off" whatever the cycle's result.
    c.notifications = false;
    EXPECT_STREQ(word_at_start(c, "receiving"), "off");
    EXPECT_STREQ(word_after(c, true), "off");
    EXPECT_STREQ(word_after(c, false), "off");
}

TEST(Cursor, IsStoredOncePerNewValueAndOnlyForTheSameAccount) {
    Config copy = signed_in();
    Config stored = copy;
    // A numeric next is stored as its text; a value equal to the stored cursor, null, an empty
    // string or an array gives nothing to store.
    EXPECT_EQ(cursor_to_store(17, stored, copy), "17");
    stored.notify_cursor = "17";
    EXPECT_EQ(cursor_to_store(17, stored, copy), std::nullopt);
    EXPECT_EQ(cursor_to_store("18", stored, copy), "18");
    EXPECT_EQ(cursor_to_store(nullptr, stored, copy), std::nullopt);
    EXPECT_EQ(cursor_to_store("", stored, copy), std::nullopt);
    EXPECT_EQ(cursor_to_store(json::array(), stored, copy), std::nullopt);
    // A stored config with another refresh token is not the same account, so its cursor is never
    // overwritten with this feed's value.
    stored.refresh_token = "other";
    EXPECT_EQ(cursor_to_store("19", stored, copy), std::nullopt);

    EXPECT_TRUE(same_account(copy, copy));
    Config signed_out = copy;
    signed_out.access_token.clear();
    EXPECT_FALSE(same_account(signed_out, copy));
    EXPECT_FALSE(same_account(stored, copy));
}

}  // namespace
}  // namespace corvane::notify
