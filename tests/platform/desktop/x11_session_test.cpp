// The focused window's process and the idle time on a real X server, with the window
// manager's properties set by the test.
#include "platform/desktop/x11_session.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "support/xvfb.hpp"

namespace corvane::desktop {
namespace {

class X11Session : public ::testing::Test {
protected:
    test::Xvfb server;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;

    void SetUp() override {
        // With no display name, xcb_connect follows DISPLAY.
        c = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    void TearDown() override { xcb_disconnect(c); }

    xcb_atom_t atom(const char* name) {
        // only_if_exists is 0, so the atom is created if the server does not know the name yet;
        // the reply is then freed here.
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
        xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    }
    void set(xcb_window_t w, const char* property, xcb_atom_t type, std::uint32_t value) {
        // Replaces the property with one 32-bit item of the given type.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(property), type, 32, 1, &value);
    }
    xcb_window_t window() {
        // This is a 10 by 10 window that is never mapped; it only has to exist to carry
        // properties.
        xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    }
    // This is a round trip: once the reply arrives, the server has handled every request sent
    // before it, so the properties are in place when x11_active_pid reads them.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
};

TEST_F(X11Session, ActivePidFollowsTheRootProperty) {
    EXPECT_EQ(x11_active_pid(), std::nullopt);  // no window manager properties at all

    xcb_window_t w = window();
    set(w, "_NET_WM_PID", XCB_ATOM_CARDINAL, 4242);
    set(root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, w);
    sync();
    EXPECT_EQ(x11_active_pid(), 4242u);

    set(root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, 0);  // nothing focused
    sync();
    EXPECT_EQ(x11_active_pid(), std::nullopt);

    xcb_window_t without_pid = window();
    set(root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, without_pid);
    sync();
    EXPECT_EQ(x11_active_pid(), std::nullopt);

    set(w, "_NET_WM_PID", XCB_ATOM_STRING, 4242);  // the wrong type
    set(root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, w);
    sync();
    EXPECT_EQ(x11_active_pid(), std::nullopt);
}

TEST_F(X11Session, IdleTimeFromTheScreenSaverExtension) {
    auto idle = X11Idle::open();
    ASSERT_NE(idle, nullptr);
    auto ms = idle->idle_ms();
    ASSERT_TRUE(ms.has_value());
    // This is only a loose bound: a freshly started server should report well under ten minutes.
    EXPECT_LT(*ms, 10u * 60 * 1000);
}

TEST(X11SessionWithoutServer, NothingToRead) {
    const char* old = std::getenv("DISPLAY");
    std::string saved = old ? old : "";
    setenv("DISPLAY", ":9999", 1);
    EXPECT_EQ(x11_active_pid(), std::nullopt);
    // With no server at :9999 both calls give nothing instead of failing, and DISPLAY is then
    // restored or removed as it was.
    EXPECT_EQ(X11Idle::open(), nullptr);
    if (old) setenv("DISPLAY", saved.c_str(), 1);
    else unsetenv("DISPLAY");
}

}  // namespace
}  // namespace corvane::desktop
