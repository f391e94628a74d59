// From the moment the service has the feed reply ready to the Notify call on the session
// bus, for a Markdown message with two buttons and no picture. The service hands each
// reply over as soon as the bench lets it go; the time runs from there until the fake
// notification server has recorded the Notify call.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/app_state.hpp"
#include "notify/feed.hpp"
#include "support/fake_notification_server.hpp"
#include "support/fake_service.hpp"
#include "support/running_task.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

using namespace corvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rounds = 300;
constexpr int warm_up = 20;

// Lets the service answer one held request at a time and notes when it did.
class Gate {
public:
    void open_one() {
        std::lock_guard lock(mutex_);
        ++allowed_;
        changed_.notify_all();
    }
    Clock::time_point pass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return allowed_ > 0; });
        --allowed_;
        return Clock::now();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int allowed_ = 0;
};

}  // namespace

int main() {
    test::TempHome home;
    test::SessionBus bus;
    test::FakeNotificationServer server;
    test::FakeService svc;

    Gate gate;
    std::mutex times_mutex;
    std::vector<Clock::time_point> answered;
    std::atomic<int> served{0};
    svc.on("GET", "/notifications/wait", [&](const test::Recorded&) {
        int n = ++served;
        auto at = gate.pass();
        {
            std::lock_guard lock(times_mutex);
            answered.push_back(at);
        }
        std::string item = R"({"event": "message", "sequence_id": "bench", "id": )" + std::to_string(n) +
                           R"json(, "title": "Build finished", "markdown": true, "tags": ["ci"],
            "message": "## main\n\n- **12** tests passed\n- see [the log](https://ci.example/log)",
            "actions": [{"action": "view", "label": "Open log", "url": "https://ci.example/log"},
                        {"action": "copy", "label": "Copy", "value": "12"}]})json";
        return test::Reply{.body = R"({"events": [)" + item + R"(], "next": )" + std::to_string(n) + "}"};
    });

    Config config;
    config.api_url = svc.url();
    config.access_token = "acc";
    config.refresh_token = "ref";
    auto state = std::make_shared<AppState>(config);
    test::RunningTask feed(notify::run(state, {}));

    std::vector<double> ms;
    for (int i = 1; i <= rounds + warm_up; ++i) {
        gate.open_one();
        server.wait_for_notify(static_cast<std::size_t>(i));
        auto shown = Clock::now();
        Clock::time_point at;
        {
            std::lock_guard lock(times_mutex);
            at = answered.at(static_cast<std::size_t>(i - 1));
        }
        if (i > warm_up) ms.push_back(std::chrono::duration<double, std::milli>(shown - at).count());
    }
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2];
    std::printf("feed_to_notify: median %.3f ms, p90 %.3f ms, max %.3f ms over %zu messages (goal: median < 5 ms)\n",
                median, ms[ms.size() * 9 / 10], ms.back(), ms.size());
    return median < 5.0 ? 0 : 1;
}
