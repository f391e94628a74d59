#include "platform/shell/theme.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::shell::theme {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr int kCallTimeoutMs = 3000;

struct Watch {
    GDBusConnection* bus = nullptr;
    std::function<void(Scheme)> changed;
    guint subscription = 0;
    bool alive = true;

    ~Watch() { g_object_unref(bus); }
};

// Older portals answer Read with the value wrapped in one more variant.
std::optional<std::uint32_t> unwrap(GVariant* value) {
    GVariant* v = g_variant_ref(value);
    while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    std::optional<std::uint32_t> out;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v);
    g_variant_unref(v);
    return out;
}

void tell(Watch& watch, GVariant* value) {
    if (!watch.alive) return;
    auto number = value ? unwrap(value) : std::nullopt;
    watch.changed(number ? from_portal(*number) : Scheme::none);
}

// The callbacks of the calls in flight own one reference to the watch.
struct Pending {
    std::shared_ptr<Watch> watch;
};

void read(const std::shared_ptr<Watch>& watch, const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer data, const char* method) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // A portal older than ReadOne has only Read.
        bool retry =
            std::string(method) == "ReadOne" && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
        g_error_free(error);
        if (retry) return read(pending->watch, "Read");
        return tell(*pending->watch, nullptr);
    }
    GVariant* value = g_variant_get_child_value(reply, 0);
    tell(*pending->watch, value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void read(const std::shared_ptr<Watch>& watch, const char* method) {
    auto* pending = new Pending{watch};
    auto done = std::string(method) == "ReadOne"
                    ? GAsyncReadyCallback([](GObject* s, GAsyncResult* r, gpointer d) { on_read(s, r, d, "ReadOne"); })
                    : GAsyncReadyCallback([](GObject* s, GAsyncResult* r, gpointer d) { on_read(s, r, d, "Read"); });
    g_dbus_connection_call(watch->bus, kPortal, kPath, kSettings, method, g_variant_new("(ss)", kNamespace, kKey),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, done, pending);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        gpointer data) {
    auto& watch = *static_cast<std::shared_ptr<Watch>*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const char* ns = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
    if (std::string(ns) == kNamespace && std::string(key) == kKey) tell(*watch, value);
    g_variant_unref(value);
}

// The session bus's address without starting a bus: the environment's, else the user's
// bus socket. GLib would launch a bus of its own when neither is there.
std::optional<std::string> session_address() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    std::error_code ec;
    auto socket = std::filesystem::path(runtime) / "bus";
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
    watch->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    watch->changed = std::move(changed);
    // The subscription holds a reference of its own, dropped by GDBus once no callback
    // can run any more.
    watch->subscription = g_dbus_connection_signal_subscribe(
        bus, kPortal, kSettings, "SettingChanged", kPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed,
        new std::shared_ptr<Watch>(watch), [](gpointer data) { delete static_cast<std::shared_ptr<Watch>*>(data); });
    read(watch, "ReadOne");
    return Following(watch.get(), [watch](void*) {
        watch->alive = false;
        g_dbus_connection_signal_unsubscribe(watch->bus, watch->subscription);
    });
}

void follow_desktop() {
    auto address = session_address();
    if (!address) return;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(
        address->c_str(), flags, nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, nullptr);
            if (!bus) return;  // no desktop preference to follow
            GtkSettings* settings = gtk_settings_get_default();
            if (!settings) {
                g_object_unref(bus);
                return;
            }
            gboolean gtk_default = FALSE;
            g_object_get(settings, "gtk-application-prefer-dark-theme", &gtk_default, nullptr);
            // Kept for the rest of the process, like the connection.
            static Following following = follow(bus, [settings, gtk_default](Scheme scheme) {
                g_object_set(settings, "gtk-application-prefer-dark-theme",
                             prefer_dark(scheme, gtk_default) ? TRUE : FALSE, nullptr);
            });
            g_object_unref(bus);
        },
        nullptr);
}

}  // namespace corvane::shell::theme
