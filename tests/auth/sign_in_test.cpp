// The browser sign-in against a real loopback listener, with a fake browser that follows
// the service's sign-in page back to it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "auth/auth.hpp"
#include "auth/login_pages.hpp"
#include "config/config.hpp"
#include "support/fake_service.hpp"
#include "support/other_user.hpp"
#include "support/temp_home.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

struct Seen {
    std::string path;
    int status = 0;
    std::string body;
};

// A browser in a thread of its own: `visit` gets the address the program opened and a
// way to fetch loopback addresses; what it fetched is kept in `seen`.
class FakeBrowser {
public:
    using Visit = std::function<void(FakeBrowser&, const std::string& opened)>;
    explicit FakeBrowser(Visit visit) : visit_(std::move(visit)) {}
    ~FakeBrowser() {
        if (thread_.joinable()) thread_.join();
    }

    auth::Opener opener() {
        return [this](const std::string& url) {
            opened = url;
            thread_ = std::thread([this, url] { visit_(*this, url); });
            return Status{};
        };
    }

    // The callback address the sign-in page names, e.g. "http://127.0.0.1:4711/cb".
    static std::string redirect_of(const std::string& opened) {
        return auth::parse_query(opened.substr(opened.find('?'))).at("redirect");
    }

    // GET of `path` on the listener behind `redirect`.
    void get(const std::string& redirect, const std::string& path) {
        httplib::Client client(redirect.substr(0, redirect.rfind('/')));
        client.set_read_timeout(5, 0);
        client.set_url_encode(false);
        auto r = client.Get(path);
        std::lock_guard lock(mutex);
        seen.push_back(r ? Seen{path, r->status, r->body} : Seen{path, 0, ""});
    }

    // What the browser fetched, once it is done.
    std::vector<Seen> fetched() {
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex);
        return seen;
    }

    std::string opened;
    std::mutex mutex;
    std::vector<Seen> seen;

private:
    Visit visit_;
    std::thread thread_;
};

// Records in which order wake-up signals fire: the waiters share one strand, so they
// resume in the order of the firings.
class WakeOrder {
public:
    void watch(runtime::Wake& wake, std::string name) {
        asio::co_spawn(strand_, record(wake, std::move(name), this), asio::detached);
        settle();
    }
    std::vector<std::string> order() {
        settle();
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    static runtime::Task<void> record(runtime::Wake& wake, std::string name, WakeOrder* self) {
        co_await wake.wait();
        std::lock_guard lock(self->mutex_);
        self->order_.push_back(name);
    }
    void settle() {
        std::promise<void> done;
        asio::post(strand_, [&] { done.set_value(); });
        done.get_future().wait();
    }

    asio::strand<asio::io_context::executor_type> strand_ = asio::make_strand(runtime::context());
    std::mutex mutex_;
    std::vector<std::string> order_;
};

class SignIn : public ::testing::Test {
protected:
    test::TempHome home;
    test::FakeService service;
    AppState state{[this] {
        Config c;
        c.api_url = service.url("/api//");
        c.notify_cursor = "cursor-7";
        c.save_dir = "/somewhere";
        return c;
    }()};

    Status sign_in(FakeBrowser& browser, auth::LoginTimes options = {}) {
        options.open_browser = browser.opener();
        if (!options.device_name) options.device_name = [] { return std::string("Büro PC"); };
        return runtime::block_on(auth::sign_in(state, std::move(options)));
    }
};

std::string tokens_reply(const test::Recorded& r) {
    return r.param("redirect") + "?access_token=acc%2B1&refresh_token=ref%201";
}

}  // namespace

TEST_F(SignIn, ThroughTheServicePageStoresTheTokensAndWakesTheLoops) {
    // The service's sign-in page sends the browser back to the loopback address with tokens.
    // (The address is kept as sent: the client library decodes Location headers.)
    std::mutex sent_mutex;
    std::string location;
    service.on("GET", "/api/auth/discord/start", [&](const test::Recorded& r) {
        std::lock_guard lock(sent_mutex);
        location = tokens_reply(r);
        return test::Reply{.status = 302, .body = "", .content_type = "", .headers = {{"Location", location}}};
    });
    FakeBrowser browser([&](FakeBrowser& b, const std::string& opened) {
        httplib::Client client(service.url());
        client.set_url_encode(false);
        auto page = client.Get(opened.substr(service.url().size()));
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 302);
        std::lock_guard lock(sent_mutex);
        b.get(location, location.substr(location.rfind('/')));
    });
    WakeOrder wakes;
    wakes.watch(state.receiver.wake, "feed");
    wakes.watch(state.sends.refresh, "devices");
    wakes.watch(state.automations.wake, "automations");

    auto result = sign_in(browser);
    ASSERT_TRUE(result) << result.error();

    // The page address: one "/" before "auth", the redirect and device name fully encoded.
    auto redirect = FakeBrowser::redirect_of(browser.opened);
    auto port = redirect.substr(std::string("http://127.0.0.1:").size());
    port = port.substr(0, port.find('/'));
    EXPECT_EQ(browser.opened, service.url("/api/auth/discord/start?redirect=http%3A%2F%2F127.0.0.1%3A" + port +
                                          "%2Fcb&device=desktop&device_name=B%C3%BCro%20PC"));

    auto stored = state.config.copy();
    EXPECT_EQ(stored.access_token, "acc+1");
    EXPECT_EQ(stored.refresh_token, "ref 1");
    EXPECT_EQ(stored.notify_cursor, "");
    EXPECT_EQ(stored.save_dir, "/somewhere");
    EXPECT_EQ(config::load(), stored);  // saved
    EXPECT_EQ(wakes.order(), (std::vector<std::string>{"feed", "devices", "automations"}));

    auto seen = browser.fetched();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, 200);
    EXPECT_EQ(seen[0].body, auth::success_page());
}

TEST_F(SignIn, StrayRequestsGetA404AndTheWaitGoesOn) {
    FakeBrowser browser([](FakeBrowser& b, const std::string& opened) {
        auto redirect = FakeBrowser::redirect_of(opened);
        auto port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
        // A preconnect that never sends a byte must not hold up the real callback.
        int idle = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        b.get(redirect, "/favicon.ico");
        b.get(redirect, "/cb-not?access_token=a&refresh_token=r");
        b.get(redirect, "/cb?access_token=a&refresh_token=r");
        ::close(idle);
    });
    auto started = std::chrono::steady_clock::now();
    auto result = sign_in(browser);
    ASSERT_TRUE(result) << result.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(state.config.copy().access_token, "a");

    auto seen = browser.fetched();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].status, 404);
    EXPECT_EQ(seen[1].status, 404);
    EXPECT_EQ(seen[2].status, 200);
    EXPECT_EQ(seen[2].body, auth::success_page());
}

TEST_F(SignIn, AnotherUsersConnectionsAreClosedUnreadAndTheSignInGoesOn) {
    if (!test::OtherUserClient::possible()) GTEST_SKIP() << "connecting as another user needs root";
    struct Case {
        const char* what;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"their own tokens",
         {"GET /cb?access_token=EVIL-access&refresh_token=EVIL-refresh HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}},
        {"a bare callback", {"GET /cb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}},
        {"more silent connections than the listener keeps", std::vector<std::string>(40, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::OtherUserClient::Report report;
        FakeBrowser browser([&](FakeBrowser& b, const std::string& opened) {
            auto redirect = FakeBrowser::redirect_of(opened);
            auto port = static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
            // The other user's connections stay open (those not closed) while the browser comes back.
            test::OtherUserClient other(port, c.requests);
            report = other.report();
            b.get(redirect, "/cb?access_token=a&refresh_token=r");
        });
        // A refused browser would leave the sign-in waiting: a bound that is never reached
        // when it goes right.
        auto result = sign_in(browser, {.deadline = 30s});
        EXPECT_TRUE(result) << result.error();
        EXPECT_TRUE(report.connected);
        EXPECT_EQ(report.bytes_received, 0u);
        EXPECT_EQ(report.still_open, 0u);
        EXPECT_EQ(state.config.copy().access_token, "a");
        EXPECT_EQ(state.config.copy().refresh_token, "r");
        auto seen = browser.fetched();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].status, 200);
        EXPECT_EQ(seen[0].body, auth::success_page());
        state.config.update([](auto& v) { v.access_token.clear(); v.refresh_token.clear(); });
    }
}

TEST_F(SignIn, ACallbackWithoutBothTokensFailsWithTheFailurePage) {
    for (const char* target : {"/cb", "/cb?access_token=a", "/cb?access_token=a&refresh_token=",
                               "/cb?access%5Ftoken=a&refresh_token=r", "/cb?access_token=a?&refresh_token=r"}) {
        FakeBrowser browser(
            [target](FakeBrowser& b, const std::string& opened) { b.get(FakeBrowser::redirect_of(opened), target); });
        auto result = sign_in(browser);
        ASSERT_FALSE(result) << target;
        EXPECT_EQ(result.error(), "sign-in did not return tokens");
        auto seen = browser.fetched();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].status, 400);
        EXPECT_NE(seen[0].body.find("Sign-in did not complete"), std::string::npos);
        EXPECT_EQ(seen[0].body.find("Signed in to Corvane"), std::string::npos);
    }
    EXPECT_EQ(state.config.copy().access_token, "");
    EXPECT_EQ(state.config.copy().notify_cursor, "cursor-7");
    EXPECT_FALSE(state.receiver.wake.pending());
    EXPECT_FALSE(state.automations.wake.pending());
}

TEST_F(SignIn, NoCallbackBeforeTheDeadlineTimesOut) {
    FakeBrowser browser([](FakeBrowser&, const std::string&) {});
    auto result = sign_in(browser, {.deadline = 300ms});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "sign-in timed out");
    EXPECT_EQ(state.config.copy().access_token, "");
}

TEST_F(SignIn, ABrowserThatCannotBeOpenedIsReported) {
    auth::LoginTimes options;
    options.open_browser = [](const std::string&) { return Status(error("no handler for https")); };
    auto result = runtime::block_on(auth::sign_in(state, options));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "couldn't open browser: no handler for https");
}

TEST_F(SignIn, AFailedSaveKeepsTheTokensInMemoryAndWakesNothing) {
    std::filesystem::create_directories(config::config_path() / "in-the-way");
    FakeBrowser browser([](FakeBrowser& b, const std::string& opened) {
        b.get(FakeBrowser::redirect_of(opened), "/cb?access_token=a&refresh_token=r");
    });
    auto result = sign_in(browser);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    EXPECT_EQ(state.config.copy().access_token, "a");
    EXPECT_EQ(state.config.copy().notify_cursor, "");
    EXPECT_FALSE(state.receiver.wake.pending());
    EXPECT_FALSE(state.sends.refresh.pending());
    EXPECT_FALSE(state.automations.wake.pending());
}

TEST_F(SignIn, SignOutForgetsTheAccountAndWakesTheLoops) {
    state.config.update([&](auto& v) {
        v.access_token = "a";
        v.refresh_token = "r";
    });
    ASSERT_TRUE(runtime::block_on(config::saved(auth::sign_out(state))));
    auto stored = state.config.copy();
    EXPECT_EQ(stored.access_token, "");
    EXPECT_EQ(stored.refresh_token, "");
    EXPECT_EQ(stored.notify_cursor, "");
    EXPECT_EQ(stored.save_dir, "/somewhere");
    EXPECT_EQ(config::load(), stored);
    EXPECT_TRUE(state.receiver.wake.pending());
    EXPECT_TRUE(state.sends.refresh.pending());
    EXPECT_TRUE(state.automations.wake.pending());
}

TEST_F(SignIn, SignOutReportsAFailedSaveButStillWakes) {
    std::filesystem::create_directories(config::config_path() / "in-the-way");
    auto result = runtime::block_on(config::saved(auth::sign_out(state)));
    ASSERT_FALSE(result);
    EXPECT_TRUE(state.receiver.wake.pending());
    EXPECT_TRUE(state.automations.wake.pending());
}

TEST(SignInPage, IsThePageByteForByte) {
    auto page = auth::success_page();
    EXPECT_EQ(page.size(), 262u);
    EXPECT_TRUE(
        page.starts_with("<!doctype html><html><body style=\"font-family:system-ui,sans-serif;"
                         "background:#131118;color:#f4f1f9;"));
    EXPECT_TRUE(
        page.ends_with("><div><h2>Signed in to Corvane</h2><p>You can close this window.</p></div>"
                       "</body></html>"));
    EXPECT_EQ(auth::success_reply(),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 262\r\n"
              "Connection: close\r\n\r\n" +
                  std::string(page));
}

TEST(SignInRequest, OnlyAGetOfTheCallbackPathCounts) {
    EXPECT_TRUE(auth::read_request("GET /cb?a=1 HTTP/1.1\r\nHost: x\r\n\r\n").is_callback);
    EXPECT_TRUE(auth::read_request("GET   /cb   HTTP/1.1\n").is_callback);
    EXPECT_EQ(auth::read_request("GET /cb?a=1 HTTP/1.1\r\n").target, "/cb?a=1");
    EXPECT_FALSE(auth::read_request("POST /cb?a=1 HTTP/1.1\r\n").is_callback);
    EXPECT_FALSE(auth::read_request("GET /cbx HTTP/1.1\r\n").is_callback);
    EXPECT_FALSE(auth::read_request("GET\r\n").is_callback);
    EXPECT_FALSE(auth::read_request("").is_callback);
}
