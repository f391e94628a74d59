#pragma once
// Which process owns the focused window: from the window manager's properties under X11,
// from a short KWin script on KDE Plasma's Wayland session; unknown on other Wayland
// desktops. Blocks (up to a few seconds with KWin): run it on a blocking thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automations/os/active_window_records.hpp"

namespace corvane::automations::os {

enum class WindowMethod { x11, kwin, none };

// WAYLAND_DISPLAY unset: X11. Otherwise KWin when XDG_CURRENT_DESKTOP contains "KDE" in
// any case; otherwise none.
WindowMethod window_method(const char* wayland_display, const char* current_desktop);

// The focused window's process id, by the method the environment selects.
std::optional<std::uint32_t> active_pid();

// The time limits of the KWin method, so tests can shorten the wait for a report.
struct KwinTimes {
    std::chrono::milliseconds call{2000};
    std::chrono::milliseconds report{1500};
};

// The KWin method alone. The script lives in a private folder made for this call; a
// report counts only when it comes from the connection that owns org.kde.KWin. One
// probe runs at a time in the process.
std::optional<std::uint32_t> kwin_active_pid(KwinTimes times = {});

// The script text, calling back the connection with this unique name.
std::string kwin_script(std::string_view unique_name);

}  // namespace corvane::automations::os
