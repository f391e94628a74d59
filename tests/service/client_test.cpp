// The service request routine and its failure sentences, against the fake service.
#include <gtest/gtest.h>

#include "platform/json/json.hpp"
#include "service/client.hpp"
#include "send/sending.hpp"
#include "send/signed_in.hpp"
#include "support/fake_service.hpp"
#include "support/run.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// The fixture's state holds the token "old", and its service is the fake service that every
// request reaches.
class Requests : public test::SignedIn {
protected:
    Result<net::Response> get(std::string path, std::optional<std::chrono::milliseconds> timeout = {}) {
        // authed receives a factory rather than a finished request, so it can build the request
        // again from the current Config when a 401 needs a repeat.
        service::BuildRequest make = [path, timeout](const Config& c) {
            auto r = service::client().request("GET", service::url(c, path));
            // The timeout is left unset unless one is given; TransportFailures passes 200ms
            // against a reply that never comes.
            r.timeout = timeout;
            return r;
        };
        return test::run(service::authed(state, make));
    }
};

}  // namespace

TEST_F(Requests, AddressDropsOnlyTrailingSlashes) {
    Config c;
    c.api_url = "https://h.example//api///";
    // Only the slashes at the end are trimmed. The doubled slashes after the host and inside stay,
    // and the path brings its own leading slash.
    EXPECT_EQ(service::url(c, "/transfers/devices"), "https://h.example//api/transfers/devices");
}

TEST_F(Requests, PercentEncodesEveryByteOutsideTheUnreservedSet) {
    // The slash is encoded while the tilde is kept, and ü is encoded as its two UTF-8 bytes, each
    // as its own %XX.
    EXPECT_EQ(service::percent("a b/ü~"), "a%20b%2F%C3%BC~");
    EXPECT_EQ(service::percent("ABCxyz019-._~"), "ABCxyz019-._~");
}

TEST_F(Requests, SendsTheBearerTokenAndTheClientsConnectTimeout) {
    service.on("GET", "/api/transfers/devices", test::Reply{.body = "{}"});
    auto reply = get("/transfers/devices");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200);
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer old");
    // The connect timeout is checked on a fresh request that is never sent, so it is a property of
    // every request client() makes.
    EXPECT_EQ(service::client().request("GET", "u").connect_timeout, 15000ms);
}

TEST_F(Requests, SignedOutSendsNothing) {
    // With no token, authed fails before anything goes out, so the fake service counts zero
    // requests.
    state.config.update([](Config& c) { c.access_token.clear(); });
    auto reply = get("/transfers/devices");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Sign in first.");
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(Requests, A401IsRefreshedOnceAndTheSecondReplyIsFinal) {
    service.on("POST", "/api/device/refresh", test::Reply{.body = R"({"access_token":"new"})"});
    // Every GET answers 401. Only one refresh is tried, and the repeat's 401 comes back as a
    // reply, not as an error, with its own error text.
    service.on("GET", "/api/transfers/devices", test::Reply{.status = 401, .body = R"({"error":"again"})"});
    auto reply = get("/transfers/devices");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(service::error_of(*reply), "again");
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer old");
    EXPECT_EQ(sent[1].path, "/api/device/refresh");
    EXPECT_EQ(sent[2].header("Authorization"), "Bearer new");
}

TEST_F(Requests, A401IsRepeatedOnceWithTheRenewedToken) {
    // The once-reply answers the first GET, and the standing reply answers every later one. The
    // new token is written back into the config.
    service.once("GET", "/api/transfers/devices", test::Reply{.status = 401});
    service.on("GET", "/api/transfers/devices", test::Reply{.body = R"({"devices": []})"});
    service.on("POST", "/api/device/refresh", test::Reply{.body = R"({"access_token": "new"})"});
    auto reply = get("/transfers/devices");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(state.config.copy().access_token, "new");
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].path, "/api/device/refresh");
    EXPECT_EQ(sent[2].header("Authorization"), "Bearer new");
}

TEST_F(Requests, AFailedRefreshKeepsTheFirst401) {
    // When the refresh fails, the first 401 is returned with its text, the token stays "old", and
    // the GET is not repeated, so there are two requests.
    service.on("POST", "/api/device/refresh", test::Reply{.status = 400});
    service.on("GET", "/api/transfers/devices", test::Reply{.status = 401, .body = R"({"error":"Token revoked"})"});
    auto reply = get("/transfers/devices");
    ASSERT_TRUE(reply);
    EXPECT_EQ(service::error_of(*reply), "Token revoked");
    EXPECT_EQ(state.config.copy().access_token, "old");
    EXPECT_EQ(service.request_count(), 2u);
}

TEST_F(Requests, TransportFailures) {
    service.on("GET", "/api/slow", test::Reply{.hang = true});
    auto slow = get("/slow", 200ms);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), "Corvane took too long to answer. Try again.");

    // Each get builds its URL from the config at call time, so this update applies to the next
    // call. Port 1 refuses the connection, and an address that cannot be parsed gets the same
    // sentence.
    state.config.update([](Config& c) { c.api_url = "http://127.0.0.1:1"; });
    auto refused = get("/transfers/devices");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Couldn't reach Corvane. Check your connection and try again.");

    state.config.update([](Config& c) { c.api_url = "not an address"; });
    auto unusable = get("/transfers/devices");
    ASSERT_FALSE(unusable);
    EXPECT_EQ(unusable.error(), "Couldn't reach Corvane. Check your connection and try again.");
}

TEST(ErrorOf, SentencesForFailedReplies) {
    struct Case {
        long status;
        std::string body;
        std::string text;
    };
    // A non-empty string in "error" is used as it stands, spaces kept. Otherwise 401, 429 and 413
    // have their own sentences, and every other status gets the general sentence with its number.
    // A duplicated key or a body that is not an object counts as no error text.
    const Case cases[] = {
        {401, "", "Sign in to Corvane again."},
        {401, R"({"error":"Token revoked"})", "Token revoked"},
        {500, R"({"error":""})", "Something went wrong (error 500). Try again."},
        {500, R"({"error":null})", "Something went wrong (error 500). Try again."},
        {500, R"({"error":" spaced "})", " spaced "},
        {429, R"({"error":"Slow down"})", "Slow down"},
        {429, "", "That's a lot of sending. Wait a minute and try again."},
        {413, "<html>too big</html>", "That file is too big."},
        {404, R"({"error":"a","error":"b"})", "Something went wrong (error 404). Try again."},
        {400, R"(["error"])", "Something went wrong (error 400). Try again."},
    };
    for (const auto& c : cases) {
        net::Response reply;
        reply.status = c.status;
        reply.body = c.body;
        EXPECT_EQ(service::error_of(reply), c.text) << c.status << " " << c.body;
    }
}

TEST_F(Requests, ASendAnsweredWithARedirectIsNotSentOnAndFails) {
    // Followed, the send would be repeated as a GET without its body, and the landing
    // page's 200 would read as sent.
    service.on("GET", "/api/landing", test::Reply{.body = "{}"});
    // For each redirect status, the POST is answered once with a Location on the fake service. The
    // send must fail with the general sentence, and no request may reach the landing path.
    for (int status : {301, 302, 303, 307}) {
        SCOPED_TRACE(status);
        service.once("POST", "/api/transfers",
                     test::Reply{.status = status, .headers = {{"Location", service.url("/api/landing")}}});
        auto sent = test::run(send::send_text(state, "dev-1", "hello"));
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), "Something went wrong (error " + std::to_string(status) + "). Try again.");
    }
    for (const auto& r : service.requests()) EXPECT_NE(r.path, "/api/landing");
}
