#pragma once
// The desktop's light or dark preference, as the desktop portal states it
// ("color-scheme" of "org.freedesktop.appearance"), told to GTK so that the web views'
// prefers-color-scheme follows it. Runs on the main thread's GLib context.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace corvane::shell::theme {

enum class Scheme { none, dark, light };

// The portal's value: 1 prefers dark, 2 prefers light; 0 and unknown values state none.
Scheme from_portal(std::uint32_t value);

// GTK's "prefer dark" for a stated preference; without one, GTK's own value stands (its
// theme name may still make it dark).
bool prefer_dark(Scheme scheme, bool gtk_default);

// Reads the preference from the portal on `bus` and calls `changed` with it, then again
// on every change the portal announces. No portal, or no such setting: one call with
// Scheme::none. Stops when the returned handle goes. Main thread.
using Following = std::shared_ptr<void>;
Following follow(GDBusConnection* bus, std::function<void(Scheme)> changed);

// Keeps GTK's "prefer dark" setting in line with the session bus's portal for the rest of
// the process. Without a session bus it does nothing. Called once by start().
void follow_desktop();

}  // namespace corvane::shell::theme
