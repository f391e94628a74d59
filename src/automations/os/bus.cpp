#include "automations/os/bus.hpp"

#include "platform/desktop/session_bus.hpp"

namespace corvane::automations::os {
namespace {

// The error's own message, without GDBus's "GDBus.Error:{name}: " in front of it.
std::string take_message(GError* err) {
    if (err) g_dbus_error_strip_remote_error(err);
    std::string text = err ? err->message : "unknown D-Bus error";
    g_clear_error(&err);
    return text;
}

}  // namespace

void ConnectionUnref::operator()(GDBusConnection* c) const {
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
}

Result<Connection> session_bus() {
    auto connected = desktop::connect_session_bus();
    if (!connected) return error(connected.error());
    return Connection(*connected);
}

Result<Variant> call(GDBusConnection* bus, const char* service, const char* object, const char* interface,
                     const char* method, GVariant* args, std::chrono::milliseconds timeout) {
    GError* err = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, service, object, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                    static_cast<gint>(timeout.count()), nullptr, &err);
    if (!reply) return error(take_message(err));
    return Variant(reply);
}

}  // namespace corvane::automations::os
