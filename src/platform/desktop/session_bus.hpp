#pragma once
// A private connection to the user's session bus. GIO's shared connection ends the whole
// program when the bus goes away; a private one only closes, and its owner connects
// again when it next needs the bus.
#include <gio/gio.h>

#include "platform/desktop/glib.hpp"
#include "platform/result.hpp"

namespace corvane::desktop {

// A new, private, authenticated message-bus connection to the session bus, closed when
// the last owner lets go, or GLib's error text. It blocks while connecting: call it from
// a thread that may wait.
Result<Bus> connect_session_bus();

}  // namespace corvane::desktop
