#pragma once
// A private session-bus connection for one probe or effector call, and blocking calls on
// it. Private, so that losing the bus never ends the program and nothing is shared with
// the other users of the bus.
#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/result.hpp"

namespace corvane::automations::os {

struct ConnectionUnref {
    void operator()(GDBusConnection* c) const;  // closes, then drops the reference
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionUnref>;

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// A new connection, or the D-Bus error's message.
Result<Connection> session_bus();

// A method call with a time-out; the reply tuple, or the D-Bus error's message.
Result<Variant> call(GDBusConnection* bus, const char* service, const char* object, const char* interface,
                     const char* method, GVariant* args, std::chrono::milliseconds timeout);

}  // namespace corvane::automations::os
