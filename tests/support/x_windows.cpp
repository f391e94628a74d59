/*
 * Holds one XCB connection to the display that DISPLAY names and answers questions about top-level
 * windows. Each query sends a request, waits for the reply and frees it. titled reads the title of
 * each of the root's children through text_property and atom. wait_viewable polls titled and
 * viewable every 50 ms until a deadline, and close sends a WM_DELETE_WINDOW client message.
 */
#include "support/x_windows.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace corvane::test {

XWindows::XWindows() {
    int screen = 0;
    // nullptr means "use DISPLAY"; screen receives the preferred screen number, which picks the
    // root below.
    connection_ = xcb_connect(nullptr, &screen);
    // A failed connect still returns a connection object in an error state, and that object has to
    // be disconnected before throwing.
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw std::runtime_error("no X display to look at");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
}

XWindows::~XWindows() { xcb_disconnect(connection_); }

xcb_atom_t XWindows::atom(const char* name) const {
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    // A failed request gives XCB_ATOM_NONE instead of an error; freeing a null reply does nothing.
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

std::string XWindows::text_property(xcb_window_t window, xcb_atom_t property) const {
    // Asks for at most 1024 32-bit units from the start of the property, so longer titles come
    // back cut short.
    auto cookie = xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    std::string text;
    // Only 8-bit data is taken as text; a missing property or a 16- or 32-bit one gives an empty
    // string.
    if (reply && reply->format == 8) {
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return text;
}

std::optional<xcb_window_t> XWindows::titled(const std::string& title) const {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    const xcb_atom_t net_name = atom("_NET_WM_NAME");
    std::optional<xcb_window_t> found;
    // Stops at the first child whose title matches; an empty _NET_WM_NAME falls back to WM_NAME.
    for (int i = 0; i < count && !found; ++i) {
        std::string name = text_property(children[i], net_name);
        if (name.empty()) name = text_property(children[i], XCB_ATOM_WM_NAME);
        if (name == title) found = children[i];
    }
    std::free(tree);
    return found;
}

bool XWindows::viewable(xcb_window_t window) const {
    auto cookie = xcb_get_window_attributes(connection_, window);
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(connection_, cookie, nullptr);
    const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
}

bool XWindows::wait_viewable(const std::string& title, bool viewable, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto window = titled(title);
        // A window that is not found never matches, so waiting for "not viewable" still needs the
        // window to exist.
        if (window && this->viewable(*window) == viewable) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void XWindows::close(xcb_window_t window) const {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 gives data32 slots for the two atoms. An empty event mask delivers the event to
    // the client that created the window.
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // Flushes at once, because nothing else pushes the request out while the test goes on to wait.
    xcb_flush(connection_);
}

}  // namespace corvane::test
