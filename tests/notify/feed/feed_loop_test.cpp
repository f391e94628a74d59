// The feed loop end to end against a fake service on loopback, with fast back-off times.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "config/config.hpp"
#include "core/app_state.hpp"
#include "notify/feed.hpp"
#include "notify/routes.hpp"
#include "support/fake_service.hpp"
#include "support/running_task.hpp"
#include "support/temp_home.hpp"

namespace corvane::notify {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeService;
using test::Recorded;
using test::Reply;

constexpr const char* wait_path = "/notifications/wait";

// What the routes were handed.
struct Handed {
    std::mutex mutex;
    std::vector<json> sent, actions, cancels;
    int check_open = 0;

    Routes routes() {
        Routes r;
        r.send = [this](json item) { add(sent, std::move(item)); };
        r.action = [this](json item) { add(actions, std::move(item)); };
        r.cancel = [this](const json& item) { add(cancels, item); };
        r.check_open = [this] {
            std::lock_guard lock(mutex);
            ++check_open;
        };
        return r;
    }
    void add(std::vector<json>& to, json item) {
        std::lock_guard lock(mutex);
        to.push_back(std::move(item));
    }
    int check_opens() {
        std::lock_guard lock(mutex);
        return check_open;
    }
};

// The loop under test, stopped at the end of each test.
struct RunningFeed : test::RunningTask {
    RunningFeed(std::shared_ptr<AppState> state, Routes routes, FeedTimes times)
        : RunningTask(run(std::move(state), std::move(routes), times)) {}
};

class FeedLoop : public ::testing::Test {
protected:
    std::shared_ptr<AppState> make_state(bool signed_in = true) {
        Config c;
        c.api_url = svc.url("/");
        if (signed_in) {
            c.access_token = "acc";
            c.refresh_token = "ref";
        }
        return std::make_shared<AppState>(c);
    }

    // Waits until the status word is `word`.
    static bool status_becomes(AppState& state, const std::string& word, std::chrono::milliseconds limit = 10s) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (state.receiver.status() == word) return true;
            std::this_thread::sleep_for(5ms);
        }
        return state.receiver.status() == word;
    }

    // Proves that the loop has gone round at least once more and is back at a wait: a
    // wake-up it takes while waiting, then a second one it can only take on its next
    // wait. Checks of what the loop did not do come after this, never after a sleep.
    static bool goes_round(AppState& state, std::chrono::milliseconds limit = 10s) {
        auto until = std::chrono::steady_clock::now() + limit;
        for (int i = 0; i < 2; ++i) {
            state.receiver.wake.fire();
            while (state.receiver.wake.pending()) {
                if (std::chrono::steady_clock::now() > until) return false;
                std::this_thread::sleep_for(2ms);
            }
        }
        return true;
    }

    std::vector<Recorded> waits() const {
        std::vector<Recorded> out;
        for (auto& r : svc.requests()) {
            if (r.path == wait_path) out.push_back(r);
        }
        return out;
    }

    bool wait_for_waits(std::size_t n, std::chrono::milliseconds limit = 10s) const {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (waits().size() >= n) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    static std::string file_text() {
        std::ifstream in(config::config_path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    test::TempHome home;
    FakeService svc;
    Handed handed;
    FeedTimes fast{.backoff_start = 50ms, .backoff_max = 400ms, .request_timeout = 5s, .connect_timeout = 2s};
};

// A wait request answered only after a long poll: the service holds it open.
Reply held() { return Reply{.body = R"({"events":[]})", .delay = 3s}; }

TEST_F(FeedLoop, SignedOutSendsNothingUntilSignIn) {
    svc.on("GET", wait_path, held());
    auto state = make_state(false);
    RunningFeed feed(state, handed.routes(), fast);
    ASSERT_TRUE(goes_round(*state));
    EXPECT_EQ(svc.request_count(), 0u);
    EXPECT_EQ(state->receiver.status(), "off");

    state->config.update([&](auto& v) {
        v.access_token = "acc";
        v.refresh_token = "ref";
    });
    state->receiver.wake.fire();
    ASSERT_TRUE(wait_for_waits(1));
    auto first = waits()[0];
    EXPECT_EQ(first.param("timeout"), "50");
    EXPECT_EQ(first.param("kinds"), "message,delete,send,action,action_cancel,subscriptions");
    EXPECT_FALSE(first.query.find("since") != std::string::npos);
    EXPECT_EQ(first.header("Authorization"), "Bearer acc");
    EXPECT_TRUE(status_becomes(*state, "receiving"));
}

TEST_F(FeedLoop, WithNotificationsOffAsksOnlyForAutomationItemsAndStaysOff) {
    svc.on("GET", wait_path, Reply{.status = 500});
    auto state = make_state();
    state->config.update([](Config& c) { c.notifications = false; });
    RunningFeed feed(state, handed.routes(), fast);
    ASSERT_TRUE(wait_for_waits(3));
    for (auto& r : waits()) EXPECT_EQ(r.param("kinds"), "action,action_cancel,subscriptions");
    EXPECT_EQ(state->receiver.status(), "off");
}

TEST_F(FeedLoop, WithBothSwitchesOffWaitsForAWakeUp) {
    svc.on("GET", wait_path, held());
    auto state = make_state();
    state->config.update([](Config& c) {
        c.notifications = false;
        c.automations = false;
    });
    RunningFeed feed(state, handed.routes(), fast);
    ASSERT_TRUE(goes_round(*state));
    EXPECT_EQ(svc.request_count(), 0u);
    state->config.update([&](auto& v) { v.notifications = true; });
    state->receiver.wake.fire();
    EXPECT_TRUE(wait_for_waits(1));
}

TEST_F(FeedLoop, SavesTheCursorOncePerNewValue) {
    // The second request is held until the test has marked the file, the fourth until
    // the test has looked at it again.
    std::promise<void> marked, looked;
    auto after_mark = marked.get_future().share();
    auto after_look = looked.get_future().share();
    auto count = std::make_shared<std::atomic<int>>(0);
    svc.on("GET", wait_path, [after_mark, after_look, count](const Recorded&) {
        switch (++*count) {
            case 1:
                return Reply{.body = R"({"events": [], "next": 17})"};
            case 2:
                after_mark.wait();
                return Reply{.body = R"({"events": [], "next": 17})"};
            case 3:
                return Reply{.body = R"({"events": [], "next": null})"};
            case 4:
                after_look.wait();
                return Reply{.body = R"({"events": [], "next": "c d&e"})"};
            default:
                return held();
        }
    });
    auto state = make_state();
    RunningFeed feed(state, handed.routes(), fast);

    ASSERT_TRUE(wait_for_waits(2));
    EXPECT_EQ(waits()[1].param("since"), "17");
    EXPECT_EQ(state->config.copy().notify_cursor, "17");
    state->config_saves.flush();
    EXPECT_NE(file_text().find("\"notify_cursor\": \"17\""), std::string::npos);

    // Mark the file: a second save of the same cursor would overwrite the mark.
    std::ofstream(config::config_path()) << "marked";
    marked.set_value();
    ASSERT_TRUE(wait_for_waits(4));
    EXPECT_EQ(waits()[2].param("since"), "17");
    EXPECT_EQ(waits()[3].param("since"), "17");  // null keeps the stored cursor
    state->config_saves.flush();
    EXPECT_EQ(file_text(), "marked");
    looked.set_value();

    ASSERT_TRUE(wait_for_waits(5));
    auto query = waits()[4].query;
    EXPECT_EQ(query.substr(query.find("since=")), "since=c%20d%26e");
    state->config_saves.flush();
    EXPECT_NE(file_text().find("\"notify_cursor\": \"c d&e\""), std::string::npos);
}

TEST_F(FeedLoop, BacksOffWithDoublingWaitsWhileTheServiceFails) {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    svc.on("GET", wait_path, [&](const Recorded&) {
        std::lock_guard lock(mutex);
        arrivals.push_back(std::chrono::steady_clock::now());
        return Reply{.status = 500};
    });
    auto state = make_state();
    RunningFeed feed(state, handed.routes(), fast);
    ASSERT_TRUE(wait_for_waits(7));
    EXPECT_EQ(state->receiver.status(), "reconnecting");
    std::lock_guard lock(mutex);
    const std::chrono::milliseconds expected[] = {50ms, 100ms, 200ms, 400ms, 400ms, 400ms};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_GE(arrivals[i + 1] - arrivals[i], expected[i]) << "wait " << i;
    }
}

// Fails every request until `fail_until` requests have been answered, then serves `after`.
struct Script {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    std::size_t fail_until = 1000;
    // Requests after this one fail again.
    std::size_t good_until = std::numeric_limits<std::size_t>::max();
    Reply after = held();

    std::condition_variable arrived;

    Reply answer() {
        std::lock_guard lock(mutex);
        arrivals.push_back(std::chrono::steady_clock::now());
        arrived.notify_all();
        if (arrivals.size() <= fail_until || arrivals.size() > good_until) return Reply{.status = 503};
        return after;
    }
    // The service logs a request before its handler runs: a request the log counts may
    // not have reached answer() yet, so the gap waits for both ends.
    std::chrono::steady_clock::duration gap(std::size_t from) {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return arrivals.size() > from + 1; });
        return arrivals.at(from + 1) - arrivals.at(from);
    }
};

TEST_F(FeedLoop, AWakeUpEndsTheBackOffWaitAndResetsIt) {
    // 50, 100, 200, 400, 800 ms run out; the sixth failure waits 1600 ms unless woken.
    fast.backoff_max = 60s;
    Script script;
    svc.on("GET", wait_path, [&](const Recorded&) { return script.answer(); });
    auto state = make_state();
    RunningFeed feed(state, handed.routes(), fast);
    ASSERT_TRUE(wait_for_waits(6));
    std::this_thread::sleep_for(100ms);
    auto woken = std::chrono::steady_clock::now();
    state->receiver.wake.fire();
    ASSERT_TRUE(wait_for_waits(7));
    EXPECT_LT(std::chrono::steady_clock::now() - woken, 800ms);
    // The back-off starts over: the next failure waits 50 ms, not 1600.
    ASSERT_TRUE(wait_for_waits(8));
    EXPECT_LT(script.gap(6), 800ms);
    EXPECT_EQ(handed.check_opens(), 0);
}

TEST_F(FeedLoop, AGoodReplyResetsTheBackOffAndChecksOpenActionsOnce) {
    fast.backoff_max = 60s;
    Script script;
    script.fail_until = 5;  // waits 50..800 ms run out, then one good reply
    script.good_until = 6;  // and failing again
    script.after = Reply{.body = R"({"events":[]})"};
    svc.on("GET", wait_path, [&](const Recorded&) { return script.answer(); });
    auto state = make_state();
    RunningFeed feed(state, handed.routes(), fast);
    ASSERT_TRUE(wait_for_waits(6));
    ASSERT_TRUE(wait_for_waits(9));
    EXPECT_EQ(handed.check_opens(), 1);
    // After the good reply the waits start again at 50 ms (not 1600).
    EXPECT_LT(script.gap(6), 800ms);
}

TEST_F(FeedLoop, ASuccessAfterAShortenedWaitDoesNotCheckOpenActions) {
    Script script;
    script.fail_until = 1;
    script.after = Reply{.body = R"({"events":[]})", .delay = 100ms};
    fast.backoff_start = 30s;
    svc.on("GET", wait_path, [&](const Recorded&) { return script.answer(); });
    auto state = make_state();
    RunningFeed feed(state, handed.routes(), fast);
    ASSERT_TRUE(wait_for_waits(1));
    ASSERT_TRUE(status_becomes(*state, "reconnecting"));
    state->receiver.wake.fire();
    ASSERT_TRUE(wait_for_waits(3));
    EXPECT_EQ(handed.check_opens(), 0);
    EXPECT_EQ(state->receiver.status(), "receiving");
}

TEST_F(FeedLoop, RefreshesOnceOnA401) {
    svc.on("POST", "/device/refresh", Reply{.body = R"({"access_token": "new"})"});
    svc.on("GET", wait_path, Reply{.status = 401});
    auto state = make_state();
    RunningFeed feed(state, handed.routes(), fast);
    ASSERT_TRUE(wait_for_waits(3));
    auto all = svc.requests();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0].path, wait_path);
    EXPECT_EQ(all[0].header("Authorization"), "Bearer acc");
    EXPECT_EQ(all[1].path, "/device/refresh");
    EXPECT_EQ(json::parse(all[1].body), json({{"refresh_token", "ref"}}));
    EXPECT_EQ(all[2].path, wait_path);
    EXPECT_EQ(all[2].header("Authorization"), "Bearer new");
    // The second 401 in a row goes to the back-off, not to another refresh.
    EXPECT_EQ(all[3].path, wait_path);
    EXPECT_EQ(state->config.copy().access_token, "new");
}

TEST_F(FeedLoop, AFailedRefreshTakesTheBackOffPath) {
    svc.on("POST", "/device/refresh", Reply{.status = 500});
    svc.on("GET", wait_path, Reply{.status = 401});
    auto state = make_state();
    fast.backoff_start = 30s;
    RunningFeed feed(state, handed.routes(), fast);
    ASSERT_TRUE(svc.wait_for_requests(2));
    EXPECT_TRUE(status_becomes(*state, "reconnecting"));
    // Woken from the back-off, the loop asks again: the request after the failed
    // refresh is the next wait, not a second refresh.
    EXPECT_EQ(svc.request_count(), 2u);
    state->receiver.wake.fire();
    ASSERT_TRUE(svc.wait_for_requests(3));
    auto all = svc.requests();
    EXPECT_EQ(all[1].path, "/device/refresh");
    EXPECT_EQ(all[2].path, wait_path);
}

TEST_F(FeedLoop, HandsEachItemToItsHandler) {
    svc.once("GET", wait_path, Reply{.body = R"({"events": [
        {"event": "send", "title": "x"},
        {"event": "action", "id": 4},
        {"event": "action_cancel", "action_id": 4},
        {"event": "subscriptions"},
        {"event": "Send"},
        7
    ], "next": "n1"})"});
    svc.on("GET", wait_path, held());
    auto state = make_state();
    RunningFeed feed(state, handed.routes(), fast);
    ASSERT_TRUE(wait_for_waits(2));
    std::lock_guard lock(handed.mutex);
    ASSERT_EQ(handed.sent.size(), 1u);
    EXPECT_EQ(handed.sent[0]["title"], "x");
    ASSERT_EQ(handed.actions.size(), 1u);
    EXPECT_EQ(handed.actions[0]["id"], 4);
    ASSERT_EQ(handed.cancels.size(), 1u);
    EXPECT_TRUE(state->automations.wake.pending());
    EXPECT_EQ(state->config.copy().notify_cursor, "n1");
}

TEST_F(FeedLoop, DropsARepliedBatchAfterSignOut) {
    // The first request is answered only once the user has signed out.
    std::promise<void> signed_out;
    auto answer = signed_out.get_future().share();
    svc.on("GET", wait_path, [answer](const Recorded&) {
        answer.wait();
        return Reply{.body = R"({"events": [{"event": "send"}], "next": 99})"};
    });
    auto state = make_state();
    RunningFeed feed(state, handed.routes(), fast);
    ASSERT_TRUE(wait_for_waits(1));
    ASSERT_TRUE(status_becomes(*state, "receiving"));
    state->config.update([&](auto& v) {
        v.access_token.clear();
        v.refresh_token.clear();
    });
    signed_out.set_value();
    ASSERT_TRUE(status_becomes(*state, "off"));
    ASSERT_TRUE(goes_round(*state));
    EXPECT_EQ(waits().size(), 1u);  // signed out: no further request
    std::lock_guard lock(handed.mutex);
    EXPECT_TRUE(handed.sent.empty());
    EXPECT_EQ(state->config.copy().notify_cursor, "");
}

TEST_F(FeedLoop, CountsAnUnreadableReplyAsAFailure) {
    svc.once("GET", wait_path, Reply{.body = ""});
    svc.on("GET", wait_path, Reply{.body = "<html>", .content_type = "text/html"});
    auto state = make_state();
    RunningFeed feed(state, handed.routes(), fast);
    ASSERT_TRUE(wait_for_waits(2));
    EXPECT_EQ(state->receiver.status(), "reconnecting");
}

}  // namespace
}  // namespace corvane::notify
