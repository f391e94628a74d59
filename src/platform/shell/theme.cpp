/*
 * Follows the desktop's colour-scheme preference over D-Bus. follow_desktop connects to the
 * session bus without starting one, reads GTK's own prefer-dark value and hands follow a callback
 * that sets it. follow subscribes to the portal's SettingChanged signal and issues an asynchronous
 * ReadOne, falling back to Read when the portal lacks that method; every path ends in tell, which
 * unwraps the value, maps it with from_portal and calls the callback. One Watch is shared by the
 * subscription, each call in flight and the returned handle, and clearing its alive flag silences
 * replies that arrive later.
 */
#include "platform/shell/theme.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/desktop/glib.hpp"

namespace corvane::shell::theme {
namespace {

using desktop::Variant;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// Per-call timeout in milliseconds; a timeout arrives as a failed reply and is reported as
// Scheme::none.
constexpr int kCallTimeoutMs = 3000;

// Both read one setting; a portal older than ReadOne has only Read.
constexpr desktop::Method kReadOne{kPortal, kPath, kSettings, "ReadOne", "(ss)", "(v)"};
constexpr desktop::Method kRead{kPortal, kPath, kSettings, "Read", "(ss)", "(v)"};

// Shared state of one follow: the bus reference keeps the connection open for calls, the
// subscription id is used to unsubscribe, and alive is cleared by the handle's deleter.
struct Watch {
    desktop::Object<GDBusConnection> bus;
    std::function<void(Scheme)> changed;
    guint subscription = 0;
    bool alive = true;
};

// Older portals answer Read with the value wrapped in one more variant.
std::optional<std::uint32_t> unwrap(GVariant* value) {
    // An extra reference is taken because the Variant releases what it holds. The loop peels any
    // depth of nesting, e.g. <<uint32 1>> becomes uint32 1; anything not a uint32 afterwards
    // yields nullopt.
    Variant v(g_variant_ref(value));
    while (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
    std::optional<std::uint32_t> out;
    if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v.get());
    return out;
}

void tell(Watch& watch, GVariant* value) {
    // A reply arriving after the handle is gone still reaches a live Watch through its Pending,
    // and is dropped here.
    if (!watch.alive) return;
    auto number = value ? unwrap(value) : std::nullopt;
    watch.changed(number ? from_portal(*number) : Scheme::none);
}

// The callbacks of the calls in flight own one reference to the watch.
struct Pending {
    std::shared_ptr<Watch> watch;
};

void read(const std::shared_ptr<Watch>& watch, const desktop::Method& method);

void on_read(GObject* source, GAsyncResult* result, gpointer data, const desktop::Method& method) {
    // Takes ownership of the Pending allocated in read, so it is freed on every return; a fallback
    // read allocates its own Pending from the same shared_ptr before this one goes.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* raw_error = nullptr;
    Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    const desktop::ErrorPtr error(raw_error);
    if (!reply) {
        // Falls back only from ReadOne and only on UnknownMethod; a failing Read, or any other
        // error, reports Scheme::none, so the fallback cannot repeat.
        if (&method == &kReadOne && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
            return read(pending->watch, kRead);
        return tell(*pending->watch, nullptr);
    }
    // The expected reply type "(v)" was given to the call, so child 0 is the wrapped value.
    const Variant value(g_variant_get_child_value(reply.get(), 0));
    tell(*pending->watch, value.get());
}

void read(const std::shared_ptr<Watch>& watch, const desktop::Method& method) {
    auto* pending = new Pending{watch};
    // Captureless lambdas convert to C callbacks but cannot carry the method, so one is chosen per
    // method, told apart by kReadOne's address.
    auto done = &method == &kReadOne
                    ? GAsyncReadyCallback([](GObject* s, GAsyncResult* r, gpointer d) { on_read(s, r, d, kReadOne); })
                    : GAsyncReadyCallback([](GObject* s, GAsyncResult* r, gpointer d) { on_read(s, r, d, kRead); });
    g_dbus_connection_call(watch->bus.get(), method.service, method.object, method.interface, method.name,
                           desktop::arguments(method, kNamespace, kKey), G_VARIANT_TYPE(method.reply),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, done, pending);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        gpointer data) {
    // The heap shared_ptr made in follow, freed by the subscription's destroy notify.
    auto& watch = *static_cast<std::shared_ptr<Watch>*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const char* ns = nullptr;
    const char* key = nullptr;
    GVariant* raw_value = nullptr;
    // "&s" borrows the strings from `parameters`; "v" returns a new reference, owned by `value`.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &raw_value);
    const Variant value(raw_value);
    // The subscription already filters on the namespace as arg0; the check is repeated alongside
    // the key.
    if (std::string(ns) == kNamespace && std::string(key) == kKey) tell(*watch, value.get());
}

// The session bus's address without starting a bus: the environment's, else the user's
// bus socket. GLib would launch a bus of its own when neither is there.
std::optional<std::string> session_address() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    std::error_code ec;
    auto socket = std::filesystem::path(runtime) / "bus";
    // The error_code overload does not throw; a missing or non-socket path gives nullopt. Example:
    // XDG_RUNTIME_DIR=/run/user/1000 yields "unix:path=/run/user/1000/bus".
    if (!std::filesystem::is_socket(socket, ec)) return std::nullopt;
    return "unix:path=" + socket.string();
}

}  // namespace

Scheme from_portal(std::uint32_t value) {
    switch (value) {
        case 1:
            return Scheme::dark;
        case 2:
            return Scheme::light;
        default:
            return Scheme::none;
    }
}

bool prefer_dark(Scheme scheme, bool gtk_default) {
    switch (scheme) {
        case Scheme::dark:
            return true;
        case Scheme::light:
            return false;
        default:
            return gtk_default;
    }
}

Following follow(GDBusConnection* bus, std::function<void(Scheme)> changed) {
    auto watch = std::make_shared<Watch>();
    watch->bus = desktop::share(bus);
    watch->changed = std::move(changed);
    // The subscription holds a reference of its own, dropped by GDBus once no callback
    // can run any more.
    watch->subscription = g_dbus_connection_signal_subscribe(
        bus, kPortal, kSettings, "SettingChanged", kPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed,
        new std::shared_ptr<Watch>(watch), [](gpointer data) { delete static_cast<std::shared_ptr<Watch>*>(data); });
    read(watch, kReadOne);
    // The handle's pointer is unused by its deleter; the captured shared_ptr keeps the Watch alive
    // until the handle goes, then marks it dead and unsubscribes.
    return Following(watch.get(), [watch](void*) {
        watch->alive = false;
        g_dbus_connection_signal_unsubscribe(watch->bus.get(), watch->subscription);
    });
}

void follow_desktop() {
    auto address = session_address();
    if (!address) return;
    // MESSAGE_BUS_CONNECTION makes GDBus register with the bus, as a plain address connection
    // would not, so method calls and signal subscriptions go through the bus.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(
        address->c_str(), flags, nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            const desktop::Object<GDBusConnection> bus(g_dbus_connection_new_for_address_finish(result, nullptr));
            if (!bus) return;  // no desktop preference to follow
            GtkSettings* settings = gtk_settings_get_default();
            if (!settings) return;
            gboolean gtk_default = FALSE;
            // Read before following changes it, so Scheme::none restores GTK's value from before.
            g_object_get(settings, "gtk-application-prefer-dark-theme", &gtk_default, nullptr);
            // Kept for the rest of the process, like the connection.
            static Following following = follow(bus.get(), [settings, gtk_default](Scheme scheme) {
                g_object_set(settings, "gtk-application-prefer-dark-theme",
                             prefer_dark(scheme, gtk_default) ? TRUE : FALSE, nullptr);
            });
        },
        nullptr);
}

}  // namespace corvane::shell::theme
