#include "media/mpris.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/text/text.hpp"

namespace corvane::media::platform {
namespace {

// Peels variants wrapped in variants: some players box their values twice.
Variant unwrap(Variant v) {
    while (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
    return v;
}

// The MPRIS names of a ListNames reply, ordered by their lower-cased forms.
std::vector<std::string> mpris_names(GVariant* reply) {
    std::vector<std::pair<std::string, std::string>> keyed;  // (lower-cased, as listed)
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    const gchar* name = nullptr;
    const std::size_t prefix_len = std::strlen(kMprisPrefix);
    while (g_variant_iter_loop(iter, "&s", &name)) {
        if (std::strncmp(name, kMprisPrefix, prefix_len) == 0) keyed.emplace_back(text::to_lower(name), name);
    }
    g_variant_iter_free(iter);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    names.reserve(keyed.size());
    for (auto& k : keyed) names.push_back(std::move(k.second));
    return names;
}

GDBusMessage* read_message(const PropertyRead& r) {
    GDBusMessage* m = g_dbus_message_new_method_call(r.bus_name.c_str(), kMprisPath, "org.freedesktop.DBus.Properties",
                                                     r.name != nullptr ? "Get" : "GetAll");
    g_dbus_message_set_body(
        m, r.name != nullptr ? g_variant_new("(ss)", r.interface, r.name) : g_variant_new("(s)", r.interface));
    return m;
}

}  // namespace

struct Mpris::Batch {
    std::vector<Variant> replies;  // raw reply bodies; under reply_mutex_
    std::size_t left = 0;
    runtime::Wake done;
    std::chrono::steady_clock::time_point deadline;
};

// Ends overdue batches with one timer for all of them. It is armed for the earliest
// deadline and not cancelled when a batch finishes early: arming and cancelling a timer
// for every batch costs about as much as the rest of a tick, while this one wakes about
// once per time-out. Its handler holds it, so it may outlive the reader.
class Mpris::Deadlines : public std::enable_shared_from_this<Deadlines> {
public:
    void watch(const std::shared_ptr<Batch>& batch) {
        std::lock_guard lock(mutex_);
        waiting_.push_back(batch);
        if (armed_ && timer_.expiry() <= batch->deadline) return;
        arm(batch->deadline);
    }

    void stop() {
        std::lock_guard lock(mutex_);
        waiting_.clear();
        armed_ = false;
        timer_.cancel();
    }

private:
    // Under mutex_. Re-arming cancels the earlier wait, whose handler then does nothing.
    void arm(std::chrono::steady_clock::time_point at) {
        armed_ = true;
        timer_.expires_at(at);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (ec != asio::error::operation_aborted) self->expire();
        });
    }

    void expire() {
        std::lock_guard lock(mutex_);
        armed_ = false;
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> next;
        std::erase_if(waiting_, [&](const std::weak_ptr<Batch>& weak) {
            auto batch = weak.lock();
            if (!batch) return true;
            if (batch->deadline <= now) {
                batch->done.fire();
                return true;
            }
            if (!next || batch->deadline < *next) next = batch->deadline;
            return false;
        });
        if (next) arm(*next);
    }

    std::mutex mutex_;
    asio::steady_timer timer_{runtime::context()};
    bool armed_ = false;
    std::vector<std::weak_ptr<Batch>> waiting_;
};

Mpris::Mpris(std::chrono::milliseconds call_timeout)
    : timeout_(call_timeout), deadlines_(std::make_shared<Deadlines>()) {}

Mpris::~Mpris() {
    deadlines_->stop();
    std::lock_guard lock(connection_mutex_);
    drop_connection();
}

// Closing waits for GDBus's worker thread, where the filter runs: once closed, the filter
// is neither running nor called again and can go.
void Mpris::drop_connection() {
    if (connection_ == nullptr) return;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_dbus_connection_remove_filter(connection_, filter_id_);
    g_object_unref(connection_);
    connection_ = nullptr;
}

GDBusConnection* Mpris::connect() {
    std::lock_guard lock(connection_mutex_);
    if (connection_ != nullptr && !g_dbus_connection_is_closed(connection_))
        return G_DBUS_CONNECTION(g_object_ref(connection_));
    drop_connection();
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    g_free(address);
    if (connection_ == nullptr) return nullptr;
    // A private connection: losing the bus must not end the program.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    filter_id_ = g_dbus_connection_add_filter(connection_, &Mpris::on_message, this, nullptr);
    return G_DBUS_CONNECTION(g_object_ref(connection_));
}

runtime::Task<GDBusConnection*> Mpris::live_connection() {
    {
        std::lock_guard lock(connection_mutex_);
        if (connection_ != nullptr && !g_dbus_connection_is_closed(connection_)) {
            co_return G_DBUS_CONNECTION(g_object_ref(connection_));
        }
    }
    auto connecting = [this] { return connect(); };
    co_return co_await runtime::blocking(connecting);
}

// Runs on GDBus's worker thread for every message. Takes the replies a batch waits for
// (returning null keeps them from GDBus's own handling) and lets everything else through.
GDBusMessage* Mpris::on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming) return message;
    const auto type = g_dbus_message_get_message_type(message);
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) return message;
    auto* self = static_cast<Mpris*>(data);
    std::lock_guard lock(self->reply_mutex_);
    auto it = self->pending_.find(g_dbus_message_get_reply_serial(message));
    if (it == self->pending_.end()) return message;
    Waiting& w = it->second;
    GVariant* body = g_dbus_message_get_body(message);
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN && body != nullptr && g_variant_is_of_type(body, w.reply_type)) {
        w.batch->replies[w.index].reset(g_variant_ref(body));
    }
    if (--w.batch->left == 0) w.batch->done.fire();
    self->pending_.erase(it);
    g_object_unref(message);
    return nullptr;
}

runtime::Task<Answers> Mpris::ask(std::vector<PropertyRead> reads, bool list) {
    const std::size_t first_read = list ? 1 : 0;
    auto batch = std::make_shared<Batch>();
    batch->replies.resize(first_read + reads.size());
    std::vector<std::uint32_t> serials;

    // Forgets what is still awaited however the batch ends, a cancellation included.
    struct Forget {
        Mpris* self;
        std::vector<std::uint32_t>& serials;
        ~Forget() {
            std::lock_guard lock(self->reply_mutex_);
            for (auto s : serials) self->pending_.erase(s);
        }
    } forget{this, serials};

    if (GDBusConnection* conn = co_await live_connection()) {
        // The filter sees a reply only after its serial is recorded.
        std::lock_guard lock(reply_mutex_);
        auto send = [&](GDBusMessage* message, std::size_t index, const char* reply_type) {
            g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
            guint32 serial = 0;
            if (g_dbus_connection_send_message(conn, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, &serial, nullptr)) {
                pending_[serial] = Waiting{batch, index, G_VARIANT_TYPE(reply_type)};
                serials.push_back(serial);
                ++batch->left;
            }
            g_object_unref(message);
        };
        if (list) {
            send(g_dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "ListNames"),
                 0, "(as)");
        }
        for (std::size_t i = 0; i < reads.size(); ++i) {
            send(read_message(reads[i]), first_read + i, reads[i].name != nullptr ? "(v)" : "(a{sv})");
        }
        g_object_unref(conn);
    }
    if (!serials.empty()) {
        batch->deadline = std::chrono::steady_clock::now() + timeout_;
        deadlines_->watch(batch);
        co_await batch->done.wait();
    }

    std::vector<Variant> replies;
    {
        std::lock_guard lock(reply_mutex_);
        for (auto s : serials) pending_.erase(s);
        serials.clear();
        replies = std::move(batch->replies);
    }
    Answers answers;
    if (list && replies[0]) answers.names = mpris_names(replies[0].get());
    for (std::size_t i = first_read; i < replies.size(); ++i) {
        Variant& reply = replies[i];
        if (reply) reply = unwrap(Variant(g_variant_get_child_value(reply.get(), 0)));
        answers.values.push_back(std::move(reply));
    }
    co_return answers;
}

runtime::Task<std::optional<std::vector<Player>>> Mpris::players() {
    auto listing = co_await ask({}, true);
    if (!listing.names) co_return std::nullopt;
    std::vector<PropertyRead> reads;
    for (const auto& name : *listing.names) reads.push_back({name, kRootInterface, "Identity"});
    auto identities = co_await ask(reads);
    std::vector<Player> players;
    for (std::size_t i = 0; i < listing.names->size(); ++i) {
        GVariant* identity = identities.values[i].get();
        if (identity == nullptr || !g_variant_is_of_type(identity, G_VARIANT_TYPE_STRING)) continue;
        players.push_back(Player{(*listing.names)[i], g_variant_get_string(identity, nullptr)});
    }
    co_return players;
}

}  // namespace corvane::media::platform
