#include "media/mpris.hpp"

#include <algorithm>
#include <cstring>

namespace corvane::media::platform {
namespace {

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

std::string ascii_lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
}

// Peels variants wrapped in variants: some players box their values twice.
Variant unwrap(GVariant* v) {
    Variant out(g_variant_ref(v));
    while (g_variant_is_of_type(out.get(), G_VARIANT_TYPE_VARIANT)) out.reset(g_variant_get_variant(out.get()));
    return out;
}

}  // namespace

Mpris::Mpris(std::chrono::milliseconds call_timeout) : timeout_(call_timeout) {}

Mpris::~Mpris() {
    if (connection_ != nullptr) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
}

GDBusConnection* Mpris::connection() {
    std::lock_guard lock(mutex_);
    if (connection_ != nullptr && !g_dbus_connection_is_closed(connection_)) return G_DBUS_CONNECTION(g_object_ref(connection_));
    if (connection_ != nullptr) {
        g_object_unref(connection_);
        connection_ = nullptr;
    }
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    g_free(address);
    if (connection_ == nullptr) return nullptr;
    // A private connection: losing the bus must not end the program.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    return G_DBUS_CONNECTION(g_object_ref(connection_));
}

Variant Mpris::call(const char* destination, const char* path, const char* interface, const char* method,
                    GVariant* args, const char* reply_type) {
    if (args != nullptr) g_variant_ref_sink(args);
    Variant owned_args(args);
    GDBusConnection* conn = connection();
    if (conn == nullptr) return nullptr;
    GError* raw_error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(conn, destination, path, interface, method, owned_args.get(),
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  static_cast<int>(timeout_.count()), nullptr, &raw_error);
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    g_object_unref(conn);
    return Variant(reply);
}

std::optional<std::vector<Player>> Mpris::players() {
    Variant reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                         nullptr, "(as)");
    if (!reply) return std::nullopt;

    std::vector<std::string> names;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(as)", &iter);
    const gchar* name = nullptr;
    const std::size_t prefix_len = std::strlen(kMprisPrefix);
    while (g_variant_iter_loop(iter, "&s", &name)) {
        if (std::strncmp(name, kMprisPrefix, prefix_len) == 0) names.emplace_back(name);
    }
    g_variant_iter_free(iter);
    // Bus names are ASCII by the D-Bus rules, so an ASCII fold is the full lower-casing.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return ascii_lower(a) < ascii_lower(b); });

    std::vector<Player> players;
    for (auto& bus_name : names) {
        Variant identity = property(bus_name, kRootInterface, "Identity");
        if (!identity || !g_variant_is_of_type(identity.get(), G_VARIANT_TYPE_STRING)) continue;
        players.push_back(Player{std::move(bus_name), g_variant_get_string(identity.get(), nullptr)});
    }
    return players;
}

Variant Mpris::property(const std::string& bus_name, const char* interface, const char* name) {
    Variant reply = call(bus_name.c_str(), kMprisPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) return nullptr;
    Variant boxed(g_variant_get_child_value(reply.get(), 0));
    return unwrap(boxed.get());
}

}  // namespace corvane::media::platform
