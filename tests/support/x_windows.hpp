#pragma once
// The top-level windows of the test's X server (DISPLAY) as a user meets them: found by
// title, seen on screen or not, and closed as a window manager's close button does. There
// is no window manager on the test's server, so top-level windows are the root's children.
#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <string>

namespace corvane::test {

class XWindows {
public:
    XWindows();  // throws when the display cannot be reached
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    // The first top-level window whose title (_NET_WM_NAME, else WM_NAME) is `title`.
    std::optional<xcb_window_t> titled(const std::string& title) const;
    bool viewable(xcb_window_t window) const;
    // Waits until the window titled `title` is viewable (or not); false after `timeout`.
    bool wait_viewable(const std::string& title, bool viewable,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Asks the window to close (WM_DELETE_WINDOW), as the title bar's close button does.
    void close(xcb_window_t window) const;

private:
    xcb_atom_t atom(const char* name) const;
    std::string text_property(xcb_window_t window, xcb_atom_t property) const;

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

}  // namespace corvane::test
