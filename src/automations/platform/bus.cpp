/*
 * Opens session-bus connections and makes blocking method calls on them, turning GLib errors into
 * this module's error results. take_message reads and frees the GError that each failing GLib call
 * leaves behind.
 */
#include "automations/platform/bus.hpp"

namespace corvane::automations::platform {
namespace {

// The error's own message, without GDBus's "GDBus.Error:{name}: " in front of it.
std::string take_message(GError* err) {
    // Called on every failure path, it frees the error; a null error gives "unknown D-Bus error".
    if (err) g_dbus_error_strip_remote_error(err);
    std::string text = err ? err->message : "unknown D-Bus error";
    g_clear_error(&err);
    return text;
}

}  // namespace

void ConnectionUnref::operator()(GDBusConnection* c) const {
    // Closing first ends the connection even if another reference keeps the object alive.
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
}

Result<Connection> session_bus() {
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!address) return error(take_message(err));
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // A new connection to the session bus's address, authenticating as a client and registering
    // with the bus, instead of GLib's shared connection, so closing it touches only this holder.
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &err);
    g_free(address);
    if (!c) return error(take_message(err));
    // A dropped connection must not end the process.
    g_dbus_connection_set_exit_on_close(c, FALSE);
    return Connection(c);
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

}  // namespace corvane::automations::platform
