// The desktop's colour preference read from a fake portal on a private bus.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/shell/theme.hpp"
#include "support/fake_portal.hpp"
#include "support/session_bus.hpp"

namespace {

using namespace corvane;
using shell::theme::Scheme;

// from_portal maps 1 to dark and 2 to light, and both 0 and any other value such as 3 to none.
// prefer_dark keeps a stated scheme and falls back to its second argument, GTK's own dark setting,
// only for none.
TEST(Theme, PortalValuesAndGtksDefault) {
    struct Case {
        std::uint32_t value;
        Scheme scheme;
        bool dark_when_gtk_light;
        bool dark_when_gtk_dark;
    };
    const Case cases[] = {
        {0, Scheme::none, false, true},
        {1, Scheme::dark, true, true},
        {2, Scheme::light, false, false},
        {3, Scheme::none, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::theme::from_portal(c.value), c.scheme) << c.value;
        EXPECT_EQ(shell::theme::prefer_dark(c.scheme, false), c.dark_when_gtk_light) << c.value;
        EXPECT_EQ(shell::theme::prefer_dark(c.scheme, true), c.dark_when_gtk_dark) << c.value;
    }
}

class ThemeFollow : public testing::Test {
protected:
    void SetUp() override {
        // The connection authenticates as a client and registers with the bus, so it can address
        // the fake portal by name on the private bus.
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        // Connecting to the private bus's address means the only portal present is the one a test
        // creates.
        client = g_dbus_connection_new_for_address_sync(bus.address().c_str(), flags, nullptr, nullptr, nullptr);
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override {
        // The follow handle is released first, while the connection it was made on is still open.
        following.reset();
        g_dbus_connection_close_sync(client, nullptr, nullptr);
        g_object_unref(client);
    }

    // Follows the portal; every scheme told lands in `seen`.
    void follow() {
        // Callbacks append to `seen`, and wait_for pumps the default main context until enough of
        // them have arrived.
        following = shell::theme::follow(client, [this](Scheme s) { seen.push_back(s); });
    }
    bool wait_for(std::size_t count) { return wait_for(seen, count); }
    static bool wait_for(const std::vector<Scheme>& list, std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (list.size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The thread sleeps 1 ms only when no event was pending, so waiting does not spin;
            // after 10 s the wait gives up with false.
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    test::SessionBus bus;
    GDBusConnection* client = nullptr;
    shell::theme::Following following;
    std::vector<Scheme> seen;
};

TEST_F(ThemeFollow, ReadsThePreferenceAndFollowsItsChanges) {
    test::FakePortal portal({.color_scheme = 1});
    follow();
    // The first call reports the value read at start, 1, which is dark.
    ASSERT_TRUE(wait_for(1));
    EXPECT_EQ(seen, (std::vector{Scheme::dark}));

    portal.set_color_scheme(2);
    ASSERT_TRUE(wait_for(2));
    // Other settings change nothing: the next call is the next colour-scheme change.
    portal.announce_other("org.freedesktop.appearance", "accent-color", 1);
    // An accent-color change, and a color-scheme key under the GNOME namespace rather than
    // org.freedesktop.appearance, must both be ignored. Otherwise the third call would not be the
    // none from setting 0.
    portal.announce_other("org.gnome.desktop.interface", "color-scheme", 1);
    portal.set_color_scheme(0);
    ASSERT_TRUE(wait_for(3));
    EXPECT_EQ(seen, (std::vector{Scheme::dark, Scheme::light, Scheme::none}));
}

TEST_F(ThemeFollow, AnOlderPortalWithOnlyRead) {
    // With read_one off, the portal answers only the older Read call, and the initial value 2 must
    // still arrive as light.
    test::FakePortal portal({.color_scheme = 2, .read_one = false});
    follow();
    ASSERT_TRUE(wait_for(1));
    EXPECT_EQ(seen, (std::vector{Scheme::light}));
}

TEST_F(ThemeFollow, NoPortalStatesNothing) {
    // With no portal on the bus, follow still reports once, with none.
    follow();
    ASSERT_TRUE(wait_for(1));
    EXPECT_EQ(seen, (std::vector{Scheme::none}));
}

TEST_F(ThemeFollow, NothingArrivesOnceTheHandleIsGone) {
    test::FakePortal portal({.color_scheme = 1});
    follow();
    ASSERT_TRUE(wait_for(1));
    // Dropping the handle must stop delivery to `seen`.
    following.reset();
    // A second follower on the same connection sees the change; by then the first would
    // have seen it too.
    std::vector<Scheme> second;
    auto other = shell::theme::follow(client, [&](Scheme s) { second.push_back(s); });
    ASSERT_TRUE(wait_for(second, 1));
    portal.set_color_scheme(2);
    ASSERT_TRUE(wait_for(second, 2));
    EXPECT_EQ(second, (std::vector{Scheme::dark, Scheme::light}));
    // The second follower saw the initial dark and then the change to light, on the same
    // connection; `seen` keeping only dark shows that the released handle received nothing.
    EXPECT_EQ(seen, (std::vector{Scheme::dark}));
}

}  // namespace
