/*
 * Reads two facts from the X server over XCB: the pid of the focused window and the milliseconds
 * since the last keyboard or mouse input. connect_screen opens a connection to the default display
 * and walks the server's screen list to the root window of the screen the display name selects;
 * both x11_active_pid and X11Idle::open start from it. x11_active_pid opens a fresh connection on
 * each call and drops it on return. X11Idle keeps its Screen inside Impl, so idle_ms queries again
 * and again over one connection.
 */
#include "platform/desktop/x11_session.hpp"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace corvane::desktop {
namespace {

// The deleter lets an XConnection disconnect on every early return.
struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XConnection = std::unique_ptr<xcb_connection_t, Disconnect>;

struct Free {
    void operator()(void* p) const { std::free(p); }
};
// XCB replies are malloc'd by libxcb, so they are released with std::free.
template <class T>
using Reply = std::unique_ptr<T, Free>;

// A connection to $DISPLAY and the root window of the screen its name selects.
struct Screen {
    XConnection connection;
    xcb_window_t root = 0;
};

std::optional<Screen> connect_screen() {
    int screen_number = 0;
    // xcb_connect reports failure through an error connection rather than null, so the has_error
    // check is how a missing server shows.
    XConnection c(xcb_connect(nullptr, &screen_number));
    if (xcb_connection_has_error(c.get())) return std::nullopt;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    // Steps once per screen number; for example, ":0.1" gives 1 and one step. If the list runs out
    // first, the check below returns none.
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem <= 0 || !it.data) return std::nullopt;
    xcb_window_t root = it.data->root;
    return Screen{std::move(c), root};
}

std::optional<xcb_atom_t> intern(xcb_connection_t* c, const char* name) {
    // only_if_exists is 0, so the server creates the atom when it is absent. The reply call blocks
    // for the round trip, and an error gives a null reply.
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    if (!reply) return std::nullopt;
    return reply->atom;
}

// The first 32-bit item of a property of the given type.
std::optional<std::uint32_t> first_item(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                        xcb_atom_t type) {
    // A long_length of 1 asks for one 32-bit unit from offset 0, so only the first item is sent. A
    // delete flag of 0 leaves the property in place.
    auto cookie = xcb_get_property(c, 0, window, property, type, 0, 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    // An absent property comes back with type none, so it fails the type test like a property of
    // the wrong type.
    if (!reply || reply->format != 32 || reply->type != type) return std::nullopt;
    // The length is in bytes, so fewer than 4 means there is no whole item.
    if (xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

std::optional<std::uint32_t> query_idle(xcb_connection_t* c, xcb_window_t root) {
    auto cookie = xcb_screensaver_query_info(c, root);
    Reply<xcb_screensaver_query_info_reply_t> reply(xcb_screensaver_query_info_reply(c, cookie, nullptr));
    if (!reply) return std::nullopt;
    return reply->ms_since_user_input;
}

}  // namespace

std::optional<std::uint32_t> x11_active_pid() {
    auto screen = connect_screen();
    if (!screen) return std::nullopt;
    xcb_connection_t* c = screen->connection.get();
    auto active = intern(c, "_NET_ACTIVE_WINDOW");
    auto pid = intern(c, "_NET_WM_PID");
    if (!active || !pid) return std::nullopt;
    auto window = first_item(c, screen->root, *active, XCB_ATOM_WINDOW);
    // A value of 0 is the None window, which means nothing has focus.
    if (!window || *window == 0) return std::nullopt;
    return first_item(c, *window, *pid, XCB_ATOM_CARDINAL);
}

struct X11Idle::Impl {
    Screen screen;
};

X11Idle::X11Idle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Idle::~X11Idle() = default;

std::unique_ptr<X11Idle> X11Idle::open() {
    auto screen = connect_screen();
    if (!screen) return nullptr;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(screen->connection.get(), &xcb_screensaver_id);
    if (!ext || !ext->present) return nullptr;
    // The test query makes open fail at once, rather than every later idle_ms call failing.
    if (!query_idle(screen->connection.get(), screen->root)) return nullptr;
    // The constructor is private, so make_unique cannot reach it and new is used directly.
    return std::unique_ptr<X11Idle>(new X11Idle(std::make_unique<Impl>(Impl{std::move(*screen)})));
}

std::optional<std::uint32_t> X11Idle::idle_ms() {
    // Once the connection has broken, no further request can succeed, so none is returned without
    // sending one.
    if (xcb_connection_has_error(impl_->screen.connection.get())) return std::nullopt;
    return query_idle(impl_->screen.connection.get(), impl_->screen.root);
}

}  // namespace corvane::desktop
