// From the service's feed to the desktop and back: the feed loop, the presenter and the
// notification thread against a fake service and a fake notification server on a
// private session bus.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/app_state.hpp"
#include "notify/feed.hpp"
#include "support/fake_notification_server.hpp"
#include "support/fake_service.hpp"
#include "support/running_task.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

namespace corvane::notify {
namespace {

using namespace std::chrono_literals;
using test::Recorded;
using test::Reply;

constexpr const char* message_item = R"json({"event": "message", "sequence_id": "m-1",
    "title": "  Build finished ", "markdown": true, "priority": 5, "tags": ["ci"],
    "message": "## main\n\n- **12** tests\n- see [the log](https://ci.example/log)",
    "actions": [
        {"action": "http", "label": "Rerun", "url": "HOOK", "method": "post", "body": "again"},
        {"action": "view", "label": "Open log", "url": "https://ci.example/log"}
    ]})json";

TEST(FeedToDesktop, ShowsAMessageRunsItsButtonIgnoresASpoofAndClosesOnDelete) {
    test::TempHome home;
    test::SessionBus bus;
    test::FakeNotificationServer server;
    test::FakeService svc;

    std::string item = message_item;
    item.replace(item.find("HOOK"), 4, svc.url("/hook"));
    std::promise<void> deleting;
    auto send_delete = deleting.get_future().share();
    auto count = std::make_shared<std::atomic<int>>(0);
    svc.on("GET", "/notifications/wait", [item, send_delete, count](const Recorded&) {
        switch (++*count) {
            case 1:
                return Reply{.body = R"({"events": [)" + item + R"(], "next": 1})"};
            case 2:
                send_delete.wait();
                return Reply{.body = R"({"events": [{"event": "delete", "sequence_id": "m-1"}], "next": 2})"};
            default:
                return Reply{.body = R"({"events": []})", .delay = 5s};
        }
    });
    svc.on("POST", "/hook", Reply{.status = 204});

    Config config;
    config.api_url = svc.url();
    config.access_token = "acc";
    config.refresh_token = "ref";
    auto state = std::make_shared<AppState>(config);
    FeedTimes fast{.backoff_start = 50ms, .backoff_max = 200ms};
    test::RunningTask feed(run(state, {}, fast));

    auto shown = server.wait_for_notify();
    EXPECT_EQ(shown.app_name, "Corvane");
    EXPECT_EQ(shown.summary, "Build finished");
    EXPECT_EQ(shown.body, "main\n\n\u2022 12 tests\n\u2022 see the log\n#ci");
    EXPECT_EQ(shown.actions, (std::vector<std::string>{"a0", "Rerun", "a1", "Open log"}));
    ASSERT_NE(shown.hint("urgency"), nullptr);
    EXPECT_TRUE(shown.hint("urgency")->is_byte(2));

    // Another program on the bus pretends the button, then the notification itself, was
    // clicked: nothing runs. A click closes the notification at once, on the thread that
    // runs the buttons too, so a spoof that got through would have closed it before the
    // real press below is even looked at.
    server.spoof_action(shown.id, "a0", shown.sender);
    server.spoof_action(shown.id, "default", shown.sender);

    // The server reports the press: the button's request goes out.
    server.invoke_action(shown.id, "a0");
    auto hooks = [&] {
        std::size_t n = 0;
        for (auto& r : svc.requests()) n += r.path == "/hook";
        return n;
    };
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (hooks() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(hooks(), 1u);
    EXPECT_TRUE(server.closes().empty());
    for (auto& r : svc.requests()) {
        if (r.path != "/hook") continue;
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.body, "again");
        EXPECT_FALSE(r.has_header("Authorization"));
    }

    deleting.set_value();
    auto closed = server.wait_for_close();
    EXPECT_EQ(closed.id, shown.id);
    EXPECT_EQ(server.closes().size(), 1u);
}

}  // namespace
}  // namespace corvane::notify
