// The real program's tray icon from outside. On a desktop without a tray host (GNOME
// without the indicator extension, a bare X session) the indicator library falls back to
// an icon of its own, and the program must start and keep running there; under
// AddressSanitizer this also proves that the fallback reads nothing out of bounds. With a
// host, the test plays the host: it clicks the registered icon as a host reports clicks.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>

#include "support/fake_bus_peer.hpp"
#include "support/fake_service.hpp"
#include "support/program.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"
#include "support/x_windows.hpp"
#include "support/xvfb.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(ProgramWithoutTrayHost, StartsAndKeepsRunning) {
    test::TempHome home;
    test::SessionBus bus;
    test::Xvfb display;
    test::FakeService svc;
    // Short feed polls: each one is a sign of life well after start-up.
    test::serve_at_rest(svc, 300ms);
    test::write_config(test::signed_in(svc));
    test::Program program(home.root() / "program.log");

    const auto polls = [&svc] {
        const auto log = svc.requests();
        return std::count_if(log.begin(), log.end(),
                             [](const test::Recorded& r) { return r.path == "/notifications/wait"; });
    };
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (polls() < 6 && std::chrono::steady_clock::now() < end) svc.wait_for_requests(svc.request_count() + 1, 500ms);
    EXPECT_GE(polls(), 6) << program.errors();

    int status = 0;
    EXPECT_EQ(waitpid(program.pid(), &status, WNOHANG), 0) << "the program ended:\n" << program.errors();
}

TEST(ProgramWithTrayHost, AClickOnTheIconWithAnyButtonShowsTheMainWindow) {
    test::TempHome home;
    test::SessionBus bus;
    test::Xvfb display;
    test::FakeBusPeer host{"org.kde.StatusNotifierWatcher"};
    host.reply("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem");
    test::FakeService svc;
    test::serve_at_rest(svc);
    test::write_config(test::signed_in(svc));
    test::Program program(home.root() / "program.log");

    // The item registers with its object path; the host reaches it at the caller's name.
    auto registered = host.wait_for_call("RegisterStatusNotifierItem");
    ASSERT_TRUE(registered) << program.errors();
    const std::string item = registered->sender;
    std::string path = registered->args;  // ('/org/...',)
    ASSERT_TRUE(path.starts_with("('/") && path.ends_with("',)")) << path;
    path = path.substr(2, path.size() - 5);

    test::XWindows windows;
    const std::string title = "Corvane Desktop";
    ASSERT_TRUE(windows.wait_viewable(title, true)) << program.errors();

    struct Click {
        std::string method;  // as hosts report it
        GVariant* (*args)();
    };
    const std::vector<Click> clicks = {
        {"Activate", [] { return g_variant_new("(ii)", 10, 20); }},           // left button
        {"SecondaryActivate", [] { return g_variant_new("(ii)", 10, 20); }},  // middle button
        {"XAyatanaSecondaryActivate", [] { return g_variant_new("(u)", 0u); }},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.method);
        // The close button only hides the window: the icon is the way back.
        auto window = windows.titled(title);
        ASSERT_TRUE(window);
        windows.close(*window);
        ASSERT_TRUE(windows.wait_viewable(title, false)) << program.errors();
        EXPECT_EQ(host.call(item, path, "org.kde.StatusNotifierItem", click.method, click.args()), "");
        EXPECT_TRUE(windows.wait_viewable(title, true)) << program.errors();
    }
    // The right button opens the menu, which the host reads from the item: it keeps its
    // items.
    std::string layout;
    EXPECT_EQ(host.call(item, path + "/Menu", "com.canonical.dbusmenu", "GetLayout",
                        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &layout),
              "");
    for (const char* label : {"Open Corvane", "Send clipboard to\u2026", "Send a file to\u2026", "Ring\u2026", "Quit"})
        EXPECT_NE(layout.find(std::string("'label': <'") + label + "'>"), std::string::npos) << label << "\n" << layout;
}

}  // namespace
}  // namespace corvane
