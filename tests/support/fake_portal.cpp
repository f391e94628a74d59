/*
 * Serves a fake Settings portal on a connection from connect_fake_peer. The constructor parses the
 * introspection XML, registers one object at the portal path with on_call as its only method
 * handler, and claims the portal name last, so the name appears only once the object can answer.
 * on_call answers only the appearance color-scheme key, using the value in options_.
 * set_color_scheme and announce_other emit SettingChanged. The destructor unregisters the object,
 * closes and releases the connection, then frees the parsed XML.
 */
#include "support/fake_portal.hpp"

#include "support/session_bus.hpp"

#include <stdexcept>
#include <string>

namespace corvane::test {
namespace {

constexpr const char* kName = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

// When read_one is false the interface has no ReadOne method, so GDBus itself rejects ReadOne
// calls as unknown and on_call only ever sees Read.
const char* introspection(bool read_one) {
    return read_one ? R"(<node><interface name="org.freedesktop.portal.Settings">
      <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
      <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
      <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    </interface></node>)"
                    : R"(<node><interface name="org.freedesktop.portal.Settings">
      <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
      <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    </interface></node>)";
}

// Takes ownership of error and frees it before throwing, so callers can pass the GError straight
// from the failed call; a null error reads "unknown error".
[[noreturn]] void fail(const std::string& what, GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw std::runtime_error("fake portal: " + what + ": " + text);
}

}  // namespace

FakePortal::FakePortal(Options options) : options_(options) {
    connection_ = connect_fake_peer("fake portal");
    GError* error = nullptr;
    node_ = g_dbus_node_info_new_for_xml(introspection(options.read_one), &error);
    if (!node_) fail("introspection", error);
    // The vtable is static so it outlives the registration. user_data is this, so the object must
    // stay at one address while registered, which the deleted copy operations help ensure.
    static const GDBusInterfaceVTable vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
    registration_ =
        g_dbus_connection_register_object(connection_, kPath, node_->interfaces[0], &vtable, this, nullptr, &error);
    if (!registration_) fail("register", error);
    own_name(connection_, kName, "fake portal");
}

FakePortal::~FakePortal() {
    // Unregisters while the connection is still open, before the connection is closed and
    // released.
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(node_);
}

void FakePortal::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    const char* ns = nullptr;
    const char* key = nullptr;
    // Read and ReadOne both take "(ss)", so one parse serves both. &s borrows the strings from
    // parameters, so they are valid only during this call.
    g_variant_get(parameters, "(&s&s)", &ns, &key);
    if (std::string(ns) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                   "Requested setting not found");
        return;
    }
    // Example: with color_scheme 1, ReadOne replies (v) holding u32 1, while Read replies (v)
    // holding a variant that holds u32 1.
    GVariant* value = g_variant_new_uint32(self->options_.color_scheme);
    // Read wraps the value in one more variant than ReadOne.
    if (std::string(method) == "Read") value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

void FakePortal::set_color_scheme(std::uint32_t value) {
    // The value is stored before the signal goes out, so a client that reads back on
    // SettingChanged gets the new value.
    options_.color_scheme = value;
    announce_other("org.freedesktop.appearance", "color-scheme", value);
}

void FakePortal::announce_other(const char* ns, const char* key, std::uint32_t value) {
    g_dbus_connection_emit_signal(connection_, nullptr, kPath, kInterface, "SettingChanged",
                                  g_variant_new("(ssv)", ns, key, g_variant_new_uint32(value)), nullptr);
    // Flushing sends the signal before the call returns instead of leaving it in the connection's
    // outgoing queue.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

}  // namespace corvane::test
