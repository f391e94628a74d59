#pragma once
// Small reads of the X session: the process behind the focused window (from the window
// manager's root-window properties) and the time since the last user input (from the
// MIT-SCREEN-SAVER extension). Each owns a connection to $DISPLAY; none is shared.
#include <cstdint>
#include <memory>
#include <optional>

namespace corvane::desktop {

// The _NET_WM_PID of the window that _NET_ACTIVE_WINDOW names on the root window of the
// display's screen; none when there is no X server, no focused window or no pid.
std::optional<std::uint32_t> x11_active_pid();

// A connection kept open for repeated idle readings.
class X11Idle {
public:
    // Connects and makes one test query; none when the server or the extension is missing.
    static std::unique_ptr<X11Idle> open();
    ~X11Idle();
    X11Idle(const X11Idle&) = delete;
    X11Idle& operator=(const X11Idle&) = delete;

    // Milliseconds since the last keyboard or mouse input; none on a request error.
    std::optional<std::uint32_t> idle_ms();

private:
    struct Impl;
    explicit X11Idle(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::desktop
