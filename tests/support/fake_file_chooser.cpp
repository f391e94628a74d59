/*
 * Stands in for the desktop portal's file chooser in tests. A GDBus filter on its own connection
 * catches every incoming method call before GDBus dispatches it. Property reads are answered with
 * version 3. OpenFile is answered with a request handle, then at once with a Response signal
 * carrying the configured URIs. The constructor connects, installs the filter and only then takes
 * the portal's name, so the first call already meets the filter. Titles are kept under the mutex
 * because the filter runs on GDBus's worker thread while titles() is called from the test's
 * thread.
 */
#include "support/fake_file_chooser.hpp"

#include "support/session_bus.hpp"

#include <stdexcept>

namespace corvane::test {
namespace {

// Object path of the portal; request handles are built beneath it as kPath +
// "/request/<sender>/<token>".
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";

GVariant* version_entries() {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "version", g_variant_new_uint32(3));
    return g_variant_builder_end(&b);
}

}  // namespace

FakeFileChooser::FakeFileChooser(std::vector<std::string> uris) : uris_(std::move(uris)) {
    connection_ = connect_fake_peer("fake file chooser");
    // `this` is the filter's user data, so the object must outlive the filter; the destructor
    // closes the connection before removing it.
    filter_id_ = g_dbus_connection_add_filter(connection_, &FakeFileChooser::filter, this, nullptr);
    own_name(connection_, "org.freedesktop.portal.Desktop", "fake file chooser");
}

FakeFileChooser::~FakeFileChooser() {
    // Closing runs on GDBus's worker thread, where the filter runs: once it is done the
    // filter is neither running nor called again.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_dbus_connection_remove_filter(connection_, filter_id_);
    g_object_unref(connection_);
}

std::vector<std::string> FakeFileChooser::titles() const {
    std::lock_guard lock(mutex_);
    return titles_;
}

GDBusMessage* FakeFileChooser::filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                      gpointer self) {
    // Outgoing messages and incoming replies and signals pass unchanged; every incoming method
    // call is consumed by handle, which always answers it.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    return static_cast<FakeFileChooser*>(self)->handle(connection, message);
}

GDBusMessage* FakeFileChooser::handle(GDBusConnection* connection, GDBusMessage* message) {
    const std::string interface = g_dbus_message_get_interface(message) ? g_dbus_message_get_interface(message) : "";
    const std::string member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
    GVariant* body = g_dbus_message_get_body(message);
    GDBusMessage* reply = nullptr;
    GDBusMessage* response = nullptr;
    if (interface == "org.freedesktop.DBus.Properties" && member == "GetAll") {
        reply = g_dbus_message_new_method_reply(message);
        g_dbus_message_set_body(reply, g_variant_new("(@a{sv})", version_entries()));
    } else if (interface == "org.freedesktop.DBus.Properties" && member == "Get") {
        reply = g_dbus_message_new_method_reply(message);
        g_dbus_message_set_body(reply, g_variant_new("(v)", g_variant_new_uint32(3)));
    } else if (interface == kFileChooser && member == "OpenFile" && body &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(ssa{sv})"))) {
        const char* title = nullptr;
        GVariant* options = nullptr;
        // Skips the parent window, borrows the title from the body and takes a new reference to
        // the options, released further down.
        g_variant_get(body, "(&s&s@a{sv})", nullptr, &title, &options);
        // Used when the caller sends no handle_token; g_variant_lookup leaves it untouched when
        // the key is absent.
        const char* token = "t";
        g_variant_lookup(options, "handle_token", "&s", &token);
        // The request's path as the caller computed it: its unique name without ":" and
        // with "." turned into "_".
        std::string sender = g_dbus_message_get_sender(message) ? g_dbus_message_get_sender(message) : "";
        if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
        for (char& c : sender) c = c == '.' ? '_' : c;
        // Example: sender ":1.42" with token "abc" gives
        // "/org/freedesktop/portal/desktop/request/1_42/abc".
        const std::string handle = std::string(kPath) + "/request/" + sender + "/" + token;
        {
            std::lock_guard lock(mutex_);
            titles_.emplace_back(title);
        }
        g_variant_unref(options);
        reply = g_dbus_message_new_method_reply(message);
        g_dbus_message_set_body(reply, g_variant_new("(o)", handle.c_str()));

        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        for (const auto& uri : uris_) g_variant_builder_add(&uris, "s", uri.c_str());
        g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&uris));
        // The signal comes from the handle's path and is addressed to the caller alone; it is sent
        // after the method reply below.
        response = g_dbus_message_new_signal(handle.c_str(), "org.freedesktop.portal.Request", "Response");
        g_dbus_message_set_destination(response, g_dbus_message_get_sender(message));
        // Code 0 with the URIs when any are configured; with an empty list it is code 1 (the
        // cancel of the header) and an empty "uris" array.
        g_dbus_message_set_body(response, g_variant_new("(ua{sv})", uris_.empty() ? 1u : 0u, &results));
    } else {
        reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.UnknownMethod", "not faked");
    }
    // The reply goes out before the Response signal, so the caller has the handle before the
    // signal reaches it.
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    if (response) {
        g_dbus_connection_send_message(connection, response, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(response);
    }
    // The filter owns the message; dropping it and returning nullptr keeps GDBus from handling it
    // again.
    g_object_unref(message);
    return nullptr;
}

}  // namespace corvane::test
