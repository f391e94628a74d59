/*
 * Runs a private dbus-daemon for the lifetime of a SessionBus and points DBUS_SESSION_BUS_ADDRESS
 * at it. On destruction it restores or unsets the earlier value before stopping the daemon.
 * connect_fake_peer and own_name let a fake open its own connection to whatever bus that variable
 * names and claim a well-known name on it.
 */
#include "support/session_bus.hpp"

#include <cstdlib>
#include <stdexcept>

namespace corvane::test {

SessionBus::SessionBus() {
    daemon_ = spawn_child({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, true);
    // The daemon prints its address on the captured pipe because of --print-address=1. The
    // constructor waits up to 10 seconds for that line, and read_line throws if it does not come.
    address_ = read_line(daemon_.out_fd, 10000);
    if (const char* prev = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        previous_ = prev;
        had_previous_ = true;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

SessionBus::~SessionBus() {
    if (had_previous_) setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    stop_child(daemon_);
}

GDBusConnection* connect_fake_peer(const std::string& who) {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) throw std::runtime_error(who + ": no session bus");
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
    if (connection == nullptr) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error(who + ": connect: " + text);
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

void own_name(GDBusConnection* connection, const std::string& name, const std::string& who) {
    GError* error = nullptr;
    // 4: DO_NOT_QUEUE.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    guint32 result = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    // A failed call leaves result at 0, so both no reply and any answer other than 1 end in this
    // throw.
    if (result != 1) throw std::runtime_error(who + ": could not own " + name);
}

}  // namespace corvane::test
