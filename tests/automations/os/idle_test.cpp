// Choosing the idle source and reading it, against a fake Mutter idle monitor.
#include "automations/os/idle.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_bus_peer.hpp"
#include "support/fake_compositor.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations::os {
namespace {

// The bus name and object path the fake Mutter answers on.
constexpr const char* service = "org.gnome.Mutter.IdleMonitor";
constexpr const char* object = "/org/gnome/Mutter/IdleMonitor/Core";

// SetUp clears both display variables, so only sources a test sets up itself can be found.
class IdleTest : public ::testing::Test {
protected:
    test::SessionBus bus;
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
};

// GetIdletime gives milliseconds, and the reading truncates them: 1999 gives 1 and 125000 gives
// 125. A failed call later gives nullopt for that reading but leaves the kind as mutter.
TEST_F(IdleTest, MutterGivesWholeSeconds) {
    test::FakeBusPeer mutter(service);
    mutter.reply(object, service, "GetIdletime", g_variant_new("(t)", guint64{1999}));
    Idle idle = Idle::open();
    EXPECT_EQ(idle.kind(), Idle::Kind::mutter);
    EXPECT_EQ(idle.seconds(), 1u);
    mutter.reply(object, service, "GetIdletime", g_variant_new("(t)", guint64{125000}));
    EXPECT_EQ(idle.seconds(), 125u);
    mutter.fail(object, service, "GetIdletime");
    EXPECT_EQ(idle.seconds(), std::nullopt);
}

// A (u) reply instead of (t) is rejected when opening, so Mutter is not chosen.
TEST_F(IdleTest, AnotherReplyTypeIsNoSource) {
    test::FakeBusPeer mutter(service);
    mutter.reply(object, service, "GetIdletime", g_variant_new("(u)", 5u));
    Idle idle = Idle::open();
    EXPECT_EQ(idle.kind(), Idle::Kind::unavailable);
    EXPECT_EQ(idle.seconds(), std::nullopt);
}

// A WAYLAND_DISPLAY that names no compositor stops the X11 source from being tried, even with
// DISPLAY set. Both variables are cleared before asserting, so a failure cannot leave them set.
TEST_F(IdleTest, WaylandWithoutMutterIsNotAskedOfX11) {
    setenv("DISPLAY", ":0", 1);
    setenv("WAYLAND_DISPLAY", "wayland-nowhere", 1);
    Idle idle = Idle::open();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(idle.kind(), Idle::Kind::unavailable);
}

// Polls until the reading matches, for at most five seconds.
bool reads(Idle& idle, bool (*ok)(std::optional<std::uint64_t>)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each poll reads seconds() afresh, 5 ms apart.
        if (ok(idle.seconds())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Idle asks the compositor to notify after 60000 ms without input. The reading is 0 before the
// idled event, counts from the start of those 60 s afterwards, and drops back to 0 on resume.
TEST_F(IdleTest, WaylandIdleNotifications) {
    test::TempHome home;
    test::FakeCompositor compositor(home.root() / "run");
    Idle idle = Idle::open();
    ASSERT_EQ(idle.kind(), Idle::Kind::wayland);
    // The request reaches the compositor's own thread after open() returns: wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (compositor.requested().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(compositor.requested(), (std::vector<std::uint32_t>{60000}));
    EXPECT_EQ(idle.seconds(), 0u);
    compositor.idled();
    // The period began when the 60 s without input began.
    EXPECT_TRUE(reads(idle, [](std::optional<std::uint64_t> s) { return s && *s >= 60 && *s <= 61; }));
    compositor.resumed();
    EXPECT_TRUE(reads(idle, [](std::optional<std::uint64_t> s) { return s == 0u; }));
}

// A compositor lacking the idle notifier gives no source, and X11 is not used in its place.
TEST_F(IdleTest, WaylandWithoutTheIdleNotifierIsNoSourceEvenWithX11) {
    test::TempHome home;
    test::FakeCompositor compositor(home.root() / "run", false);
    setenv("DISPLAY", ":0", 1);
    Idle idle = Idle::open();
    unsetenv("DISPLAY");
    EXPECT_EQ(idle.kind(), Idle::Kind::unavailable);
}

// With both available Mutter wins, and the compositor never receives an idle request.
TEST_F(IdleTest, MutterComesBeforeWayland) {
    test::TempHome home;
    test::FakeCompositor compositor(home.root() / "run");
    test::FakeBusPeer mutter(service);
    mutter.reply(object, service, "GetIdletime", g_variant_new("(t)", guint64{0}));
    EXPECT_EQ(Idle::open().kind(), Idle::Kind::mutter);
    EXPECT_TRUE(compositor.requested().empty());
}

}  // namespace
}  // namespace corvane::automations::os
