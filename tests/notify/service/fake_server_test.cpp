// The fake notification server itself, spoken to with plain GDBus calls, so that a
// failure in the service tests points at the service and not at the fixture.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/fake_notification_server.hpp"
#include "support/session_bus.hpp"

namespace corvane::test {
namespace {

// Opens a connection of its own to the address in $DBUS_SESSION_BUS_ADDRESS, as a message-bus
// client, so its calls reach the fake server over the bus under their own sender name. The caller
// owns the result and must g_object_unref it. If opening fails, the failure is recorded and
// nullptr is returned.
GDBusConnection* client() {
    GError* err = nullptr;
    auto* c = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // the GError text is shown only when one was set.
    EXPECT_NE(c, nullptr) << (err ? err->message : "");
    return c;
}

TEST(FakeNotificationServer, RecordsNotifyWithHintsAndHandsOutIds) {
    SessionBus bus;
    // With first_id = 40, the first Notify is answered with id 40, which the check after the call
    // confirms.
    FakeNotificationServer server({.capabilities = {"actions", "body-markup"}, .first_id = 40});
    GDBusConnection* c = client();

    // Passing "(as)" as the reply type makes GDBus itself reject a reply of any other shape; with
    // no GError given, a failure shows only as nullptr.
    GVariant* caps = g_dbus_connection_call_sync(
        c, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(caps, nullptr);
    g_variant_unref(caps);
    EXPECT_EQ(server.capability_calls(), 1);

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The urgency goes as a byte, not an int, so the check further down proves that the server
    // keeps each hint's variant type.
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
    g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string("file:///x.png"));
    // The array ends with nullptr for the "^as" format and holds key and label pairs, so "default"
    // is the key and "Open" its label.
    const gchar* actions[] = {"default", "Open", nullptr};
    // The tuple is app name, replaces id 0 (replace nothing), icon, summary, body, actions, hints
    // and timeout -1. Passing &hints lets g_variant_new end the builder and take its contents.
    GVariant* reply = g_dbus_connection_call_sync(
        c, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susss^asa{sv}i)", "App", 0u, "icon", "Title", "Body", actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    std::uint32_t id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    EXPECT_EQ(id, 40u);

    // The recorded call holds the caller's unique bus name, so comparing it with the client's name
    // shows that the server records who sent each Notify.
    NotifyCall call = server.wait_for_notify();
    EXPECT_EQ(call.sender, g_dbus_connection_get_unique_name(c));
    EXPECT_EQ(call.summary, "Title");
    EXPECT_EQ(call.actions, (std::vector<std::string>{"default", "Open"}));
    ASSERT_NE(call.hint("urgency"), nullptr);
    EXPECT_TRUE(call.hint("urgency")->is_byte(2));
    EXPECT_TRUE(call.hint("image-path")->is_string("file:///x.png"));
    g_object_unref(c);
}

TEST(FakeNotificationServer, AnswersWithWrongTypesWhenAsked) {
    SessionBus bus;
    // With bad_capabilities the server answers GetCapabilities with a type other than "(as)".
    // Because the call names the expected type, GDBus turns the reply into an error: caps stays
    // nullptr and err is set.
    FakeNotificationServer server({.bad_capabilities = true});
    GDBusConnection* c = client();
    GError* err = nullptr;
    GVariant* caps = g_dbus_connection_call_sync(c, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                 "org.freedesktop.Notifications", "GetCapabilities", nullptr,
                                                 G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    EXPECT_EQ(caps, nullptr);
    ASSERT_NE(err, nullptr);
    g_error_free(err);
    g_object_unref(c);
}

}  // namespace
}  // namespace corvane::test
