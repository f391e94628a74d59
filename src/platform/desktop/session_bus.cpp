#include "platform/desktop/session_bus.hpp"

#include <string>

namespace corvane::desktop {
namespace {

Error take_error(GError* err) {
    std::string text = err ? err->message : "unknown error";
    g_clear_error(&err);
    return error(std::move(text));
}

}  // namespace

Result<GDBusConnection*> connect_session_bus() {
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (address == nullptr) return take_error(err);
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &err);
    g_free(address);
    if (connection == nullptr) return take_error(err);
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

}  // namespace corvane::desktop
