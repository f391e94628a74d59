#include "media/mpris.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/desktop/glib.hpp"
#include "platform/desktop/session_bus.hpp"

namespace corvane::media {
namespace {

// Peels variants wrapped in variants: some players box their values twice.
Variant unwrap(Variant v) {
    while (v != nullptr && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT))
        v.reset(g_variant_get_variant(v.get()));
    return v;
}

using Message = desktop::Object<GDBusMessage>;

// A player's properties; the player is filled in per call.
constexpr desktop::Method kGet = desktop::kPropertiesGet.at(kMprisPath);
constexpr desktop::Method kGetAll = desktop::kPropertiesGetAll.at(kMprisPath);

const desktop::Method& method_of(Call::Kind kind) {
    switch (kind) {
        case Call::Kind::add_match:
            return desktop::kAddMatch;
        case Call::Kind::list_names:
            return desktop::kListNames;
        case Call::Kind::name_owner:
            return desktop::kGetNameOwner;
        case Call::Kind::properties:
            return kGetAll;
        case Call::Kind::identity:
        case Call::Kind::position:
            break;
    }
    return kGet;
}

Message message_to(const desktop::Method& method, const char* service, GVariant* body) {
    Message m(g_dbus_message_new_method_call(service, method.object, method.interface, method.name));
    if (body != nullptr) g_dbus_message_set_body(m.get(), body);
    return m;
}

Message message_for(const Call& call) {
    const desktop::Method& method = method_of(call.kind);
    switch (call.kind) {
        case Call::Kind::add_match:
        case Call::Kind::name_owner:
            return message_to(method, method.service, desktop::arguments(method, call.argument));
        case Call::Kind::list_names:
            return message_to(method, method.service, nullptr);
        case Call::Kind::identity:
            return message_to(method, call.argument, desktop::arguments(method, kRootInterface, "Identity"));
        case Call::Kind::properties:
            return message_to(method, call.argument, desktop::arguments(method, kPlayerInterface));
        case Call::Kind::position: {
            // Four times a second, always the same: built once (a GVariant never changes).
            static const Variant body = desktop::take(desktop::arguments(method, kPlayerInterface, "Position"));
            return message_to(method, call.argument, body.get());
        }
    }
    return nullptr;
}

const GVariantType* reply_type(Call::Kind kind) {
    const char* reply = method_of(kind).reply;
    return reply ? G_VARIANT_TYPE(reply) : G_VARIANT_TYPE_UNIT;
}

// Sends one call: its serial, or nothing when it could not be sent. Callers hold their
// reply lock, so that the filter cannot see the reply before its serial is recorded.
std::optional<guint32> post(GDBusConnection* connection, const Call& call) {
    Message message = message_for(call);
    g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
    guint32 serial = 0;
    if (!g_dbus_connection_send_message(connection, message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, &serial, nullptr))
        return std::nullopt;
    return serial;
}

}  // namespace

struct Mpris::Batch {
    const std::vector<Call>* calls = nullptr;
    std::vector<bool> answered;  // under reply_mutex_
    std::size_t left = 0;        // under reply_mutex_
    runtime::Wake done;
    std::chrono::steady_clock::time_point deadline;
};

// Ends overdue batches with one timer for all of them, armed for the earliest deadline.
// When the last waiting batch is done the timer is cancelled: a cancelled timer costs no
// wake-up, as the event loop's clock is set again for the next timer anyway, while one
// left to run out woke the program once per time-out for nothing. Its handler holds it,
// so it may outlive the reader.
class Mpris::Deadlines : public std::enable_shared_from_this<Deadlines> {
public:
    void watch(const std::shared_ptr<Batch>& batch) {
        std::lock_guard lock(mutex_);
        waiting_.push_back(batch);
        if (armed_ && timer_.expiry() <= batch->deadline) return;
        arm(batch->deadline);
    }

    // The batch no longer waits, however it ended.
    void finished(const Batch* batch) {
        std::lock_guard lock(mutex_);
        std::erase_if(waiting_, [batch](const std::weak_ptr<Batch>& weak) {
            auto b = weak.lock();
            return !b || b.get() == batch;
        });
        if (waiting_.empty() && armed_) {
            armed_ = false;
            timer_.cancel();
        }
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

Mpris::Mpris(Listener& listener, std::chrono::milliseconds call_timeout)
    : listener_(listener), timeout_(call_timeout), deadlines_(std::make_shared<Deadlines>()) {}

Mpris::~Mpris() {
    deadlines_->stop();
    std::lock_guard lock(connection_mutex_);
    drop_connection();
}

std::uint64_t Mpris::connection_number() {
    std::lock_guard lock(connection_mutex_);
    return connections_;
}

bool Mpris::connected() {
    std::lock_guard lock(connection_mutex_);
    return connection_ != nullptr && !g_dbus_connection_is_closed(connection_.get());
}

// Closing waits for GDBus's worker thread, where the filter runs: once closed, the filter
// is neither running nor called again and can go.
void Mpris::drop_connection() {
    if (connection_ == nullptr) return;
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    g_dbus_connection_remove_filter(connection_.get(), filter_id_);
    connection_.reset();
}

Mpris::Connection Mpris::connect() {
    std::lock_guard lock(connection_mutex_);
    if (connection_ != nullptr && !g_dbus_connection_is_closed(connection_.get()))
        return desktop::share(connection_.get());
    drop_connection();
    auto connected = desktop::connect_session_bus();
    if (!connected) return nullptr;
    connection_ = std::move(*connected);
    ++connections_;
    {
        // A new connection counts its serials from the start again: calls sent on their own
        // over the old one must not take its replies.
        std::lock_guard lock(reply_mutex_);
        std::erase_if(pending_, [](const Waiting& w) { return !w.batch; });
    }
    filter_id_ = g_dbus_connection_add_filter(connection_.get(), &Mpris::on_message, this, nullptr);
    return desktop::share(connection_.get());
}

Mpris::Connection Mpris::open_connection() {
    std::lock_guard lock(connection_mutex_);
    if (connection_ == nullptr || g_dbus_connection_is_closed(connection_.get())) return nullptr;
    return desktop::share(connection_.get());
}

runtime::Task<Mpris::Connection> Mpris::live_connection() {
    if (Connection open = open_connection()) co_return open;
    // Handed over from the pool as a plain pointer: g++ 12 wrongly warns of an uninitialised
    // owning pointer inside the hand-over.
    auto connecting = [this] { return connect().release(); };
    co_return Connection(co_await runtime::blocking(connecting));
}

// Runs on GDBus's worker thread for every incoming message. Takes the replies a batch
// waits for and the players' signals (returning null keeps them from GDBus's own
// handling, which has nothing to do with them on this connection) and lets everything
// else through.
GDBusMessage* Mpris::on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming) return message;
    auto* self = static_cast<Mpris*>(data);
    switch (g_dbus_message_get_message_type(message)) {
        case G_DBUS_MESSAGE_TYPE_METHOD_RETURN:
            return self->on_reply(message, true);
        case G_DBUS_MESSAGE_TYPE_ERROR:
            return self->on_reply(message, false);
        case G_DBUS_MESSAGE_TYPE_SIGNAL: {
            // The signals the match rules ask for; the bus's own (NameAcquired, NameLost)
            // and GDBus's go on to GDBus.
            const char* interface = g_dbus_message_get_interface(message);
            const char* member = g_dbus_message_get_member(message);
            const bool ours =
                (g_strcmp0(interface, "org.freedesktop.DBus.Properties") == 0 &&
                 g_strcmp0(member, "PropertiesChanged") == 0) ||
                (g_strcmp0(interface, kPlayerInterface) == 0 && g_strcmp0(member, "Seeked") == 0) ||
                (g_strcmp0(interface, "org.freedesktop.DBus") == 0 && g_strcmp0(member, "NameOwnerChanged") == 0);
            if (!ours) return message;
            self->listener_.signal(g_dbus_message_get_sender(message), interface, member,
                                   g_dbus_message_get_body(message));
            Message taken(message);  // kept from GDBus: the filter drops it
            return nullptr;
        }
        default:
            return message;
    }
}

GDBusMessage* Mpris::on_reply(GDBusMessage* message, bool ok) {
    std::shared_ptr<Batch> batch;
    Call call;
    {
        std::lock_guard lock(reply_mutex_);
        const std::uint32_t serial = g_dbus_message_get_reply_serial(message);
        auto it =
            std::find_if(pending_.begin(), pending_.end(), [serial](const Waiting& w) { return w.serial == serial; });
        if (it == pending_.end()) return message;
        batch = std::move(it->batch);
        const std::size_t index = it->index;
        call = it->call;  // a call sent on its own
        *it = std::move(pending_.back());
        pending_.pop_back();
        if (batch) {
            // Taken now: once the batch has ended, nothing more of it reaches the listener.
            batch->answered[index] = true;
            // A copy: the batch may end on its time-out while the listener works, and its
            // calls with it. The argument is not the listener's to read.
            call = (*batch->calls)[index];
            call.argument = nullptr;
        }
    }
    GVariant* body = ok ? g_dbus_message_get_body(message) : nullptr;
    Variant value;
    if (call.kind == Call::Kind::add_match) {
        // An empty reply: any success will do.
        if (ok) value = desktop::take(g_variant_new_tuple(nullptr, 0));
    } else if (body != nullptr && g_variant_is_of_type(body, reply_type(call.kind))) {
        value = unwrap(Variant(g_variant_get_child_value(body, 0)));
    }
    listener_.reply(call, value.get());
    if (batch) {
        std::lock_guard lock(reply_mutex_);
        if (--batch->left == 0) batch->done.fire();
    }
    Message taken(message);  // kept from GDBus: the filter drops it
    return nullptr;
}

runtime::Task<void> Mpris::ask(const std::vector<Call>& calls) {
    auto batch = std::make_shared<Batch>();
    batch->calls = &calls;
    batch->answered.assign(calls.size(), false);

    // Forgets what is still awaited however the batch ends, a cancellation included, and
    // tells the listener of every call that got no answer.
    struct Forget {
        Mpris* self;
        Batch& batch;
        ~Forget() {
            self->deadlines_->finished(&batch);
            std::vector<bool> answered;
            {
                std::lock_guard lock(self->reply_mutex_);
                std::erase_if(self->pending_, [this](const Waiting& w) { return w.batch.get() == &batch; });
                // A reply being handed to the listener right now counts as answered.
                answered.swap(batch.answered);
            }
            for (std::size_t i = 0; i < answered.size(); ++i) {
                if (answered[i]) continue;
                Call call = (*batch.calls)[i];
                call.argument = nullptr;
                self->listener_.reply(call, nullptr);
            }
        }
    } forget{this, *batch};

    if (Connection conn = co_await live_connection()) {
        // The filter sees a reply only after its serial is recorded.
        std::lock_guard lock(reply_mutex_);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (auto serial = post(conn.get(), calls[i])) {
                pending_.push_back(Waiting{*serial, batch, i, {}, {}});
                ++batch->left;
            }
        }
    }
    bool waiting = false;
    {
        std::lock_guard lock(reply_mutex_);
        waiting = batch->left > 0;
    }
    if (waiting) {
        batch->deadline = std::chrono::steady_clock::now() + timeout_;
        deadlines_->watch(batch);
        co_await batch->done.wait();
    }
}

void Mpris::send(const std::vector<Call>& calls) {
    const Connection conn = open_connection();
    if (!conn) return;
    const auto now = std::chrono::steady_clock::now();
    // The filter sees a reply only after its serial is recorded.
    std::lock_guard lock(reply_mutex_);
    // Calls sent on their own that got no answer in time are forgotten; GDBus drops a late one.
    std::erase_if(pending_, [now](const Waiting& w) { return !w.batch && w.expires <= now; });
    for (const Call& call : calls) {
        if (auto serial = post(conn.get(), call)) {
            Call kept = call;
            kept.argument = nullptr;
            pending_.push_back(Waiting{*serial, nullptr, 0, kept, now + timeout_});
        }
    }
}

}  // namespace corvane::media
