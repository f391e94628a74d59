/*
 * Opens a private session bus connection. It first resolves the bus address, then connects with
 * client authentication as a message-bus connection, and keeps the program running when that
 * connection closes.
 */
#include "platform/desktop/session_bus.hpp"

#include <string>

namespace corvane::desktop {

Result<Bus> connect_session_bus() {
    GError* err = nullptr;
    String address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err));
    if (!address) return error(take_message(err));
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    Bus connection(g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, &err));
    if (!connection) return error(take_message(err));
    // Without this, the bus going away would end the whole process.
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    return connection;
}

}  // namespace corvane::desktop
