// How long a notification takes from notify::queue to the Notify call arriving
// at the notification server (a fake one on a private bus), once the thread is running.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "notify/service.hpp"
#include "support/fake_notification_server.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

int main() {
    using namespace corvane;
    using Clock = std::chrono::steady_clock;
    test::TempHome home;
    test::SessionBus bus;
    test::FakeNotificationServer server;

    auto show = [](int i) {
        notify::Cmd::Show s;
        s.key = "bench-" + std::to_string(i % 7);
        s.title = "Message " + std::to_string(i);
        s.body = "A body of ordinary length for a notification from the service.";
        s.tags = "#news #bench";
        return s;
    };
    notify::queue(show(0));  // starts the thread
    server.wait_for_notify(1);

    constexpr int kRounds = 500;
    std::vector<double> us;
    for (int i = 1; i <= kRounds; ++i) {
        auto start = Clock::now();
        notify::queue(show(i));
        server.wait_for_notify(static_cast<std::size_t>(i) + 1);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("notify send -> Notify at the server, %d rounds: median %.0f us, p90 %.0f us, max %.0f us\n", kRounds,
                us[us.size() / 2], us[us.size() * 9 / 10], us.back());
    return 0;
}
