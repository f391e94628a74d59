#include "media/mpris.hpp"

#include <algorithm>
#include <cstring>

#include "platform/text/text.hpp"

namespace corvane::media::platform {
namespace {

// Peels variants wrapped in variants: some players box their values twice.
Variant unwrap(Variant v) {
    while (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
    return v;
}

}  // namespace

struct Mpris::Call {
    const char* destination;
    const char* path;
    const char* interface;
    const char* method;
    GVariant* args;  // floating or null; consumed by the call
    const char* reply_type;
};

Mpris::Mpris(std::chrono::milliseconds call_timeout) : timeout_(call_timeout) {}

Mpris::~Mpris() {
    if (connection_ != nullptr) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
}

GDBusConnection* Mpris::connection() {
    std::lock_guard lock(connection_mutex_);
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

// Sends every call at once, then runs a main context of the batch's own until each has
// its reply or its time-out: one round trip's worth of waiting and waking for the lot.
std::vector<Variant> Mpris::call_all(std::vector<Call>& calls) {
    std::vector<Variant> replies(calls.size());
    GDBusConnection* conn = connection();
    if (conn == nullptr) {
        for (auto& c : calls) {
            if (c.args != nullptr) g_variant_unref(g_variant_ref_sink(c.args));
        }
        return replies;
    }

    struct Pending {
        Variant* slot;
        std::size_t* left;
    };
    std::size_t left = calls.size();
    // A context of the batch's own: the replies are dispatched only here, on this thread.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        g_dbus_connection_call(
            conn, c.destination, c.path, c.interface, c.method, c.args, G_VARIANT_TYPE(c.reply_type),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout_.count()), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Pending*>(data);
                GError* error = nullptr;
                pending->slot->reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
                if (error != nullptr) g_error_free(error);
                --*pending->left;
                delete pending;
            },
            new Pending{&replies[i], &left});
    }
    g_main_context_pop_thread_default(context);
    while (left > 0) g_main_context_iteration(context, TRUE);
    g_main_context_unref(context);
    g_object_unref(conn);
    return replies;
}

std::optional<std::vector<std::string>> Mpris::names() {
    std::vector<Call> calls{{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                             nullptr, "(as)"}};
    auto replies = call_all(calls);
    if (!replies[0]) return std::nullopt;

    std::vector<std::string> names;
    GVariantIter* iter = nullptr;
    g_variant_get(replies[0].get(), "(as)", &iter);
    const gchar* name = nullptr;
    const std::size_t prefix_len = std::strlen(kMprisPrefix);
    while (g_variant_iter_loop(iter, "&s", &name)) {
        if (std::strncmp(name, kMprisPrefix, prefix_len) == 0) names.emplace_back(name);
    }
    g_variant_iter_free(iter);
    std::vector<std::pair<std::string, std::string>> keyed;  // (lower-cased, as listed)
    keyed.reserve(names.size());
    for (auto& n : names) keyed.emplace_back(text::to_lower(n), std::move(n));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    names.clear();
    for (auto& k : keyed) names.push_back(std::move(k.second));
    return names;
}

std::optional<std::vector<Player>> Mpris::players() {
    auto names = this->names();
    if (!names) return std::nullopt;
    std::vector<PropertyRead> reads;
    for (const auto& name : *names) reads.push_back({name, kRootInterface, "Identity"});
    auto identities = read(reads);
    std::vector<Player> players;
    for (std::size_t i = 0; i < names->size(); ++i) {
        GVariant* identity = identities[i].get();
        if (identity == nullptr || !g_variant_is_of_type(identity, G_VARIANT_TYPE_STRING)) continue;
        players.push_back(Player{(*names)[i], g_variant_get_string(identity, nullptr)});
    }
    return players;
}

std::vector<Variant> Mpris::read(const std::vector<PropertyRead>& reads) {
    std::vector<Call> calls;
    calls.reserve(reads.size());
    for (const auto& r : reads) {
        if (r.name != nullptr) {
            calls.push_back({r.bus_name.c_str(), kMprisPath, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", r.interface, r.name), "(v)"});
        } else {
            calls.push_back({r.bus_name.c_str(), kMprisPath, "org.freedesktop.DBus.Properties", "GetAll",
                             g_variant_new("(s)", r.interface), "(a{sv})"});
        }
    }
    auto replies = call_all(calls);
    for (auto& reply : replies) {
        if (reply) reply = unwrap(Variant(g_variant_get_child_value(reply.get(), 0)));
    }
    return replies;
}

}  // namespace corvane::media::platform
