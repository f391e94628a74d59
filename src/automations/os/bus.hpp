#pragma once
// A private session-bus connection for one probe or effector call, and blocking calls on
// it. Private, so that losing the bus never ends the program and nothing is shared with
// the other users of the bus.
#include <gio/gio.h>

#include <chrono>
#include <string>

#include "platform/desktop/glib.hpp"
#include "platform/result.hpp"

namespace corvane::automations::os {

using Connection = desktop::Bus;
using desktop::Variant;

// A new connection, or the D-Bus error's message.
Result<Connection> session_bus();

// A method call with a time-out, its arguments given as values for the method's signature;
// the reply tuple, or the D-Bus error's message.
template <class... Args>
Result<Variant> call(GDBusConnection* bus, const desktop::Method& method, std::chrono::milliseconds timeout,
                     Args... args) {
    return desktop::call(bus, method, desktop::arguments(method, args...), timeout, desktop::ErrorText::remote_message);
}

}  // namespace corvane::automations::os
