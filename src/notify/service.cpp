/*
 * Runs desktop notifications on one dedicated thread at a time. queue() pushes commands into a
 * Channel, whose GMainContext wakeup lets that thread's Session drain them after each main-loop
 * iteration. The Session owns its own session-bus connection and reads the server's capabilities
 * once. It turns each Show into a Notify call whose returned id Live records under the caller's
 * key, so later Shows replace it and Closes close it. Clicks arrive as signals, count only from
 * the current owner of the server's name, and run after the iteration; a Show after the thread has
 * ended starts a fresh thread and channel.
 */
#include "notify/service.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "notify/app_icon.hpp"
#include "notify/buttons.hpp"
#include "notify/live.hpp"
#include "notify/notify_call.hpp"
#include "notify/private_files.hpp"
#include "platform/desktop/glib.hpp"
#include "platform/desktop/session_bus.hpp"
#include "platform/log.hpp"

namespace corvane::notify {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Every blocking call on the notification thread uses this limit, so a stalled server holds up
// only that thread.
constexpr std::chrono::milliseconds kCallTimeout{5000};

constexpr desktop::Method kGetCapabilities{kName, kPath, kInterface, "GetCapabilities", nullptr, "(as)"};
constexpr desktop::Method kNotify{kName, kPath, kInterface, "Notify", "(susssasa{sv}i)", "(u)"};
constexpr desktop::Method kCloseNotification{kName, kPath, kInterface, "CloseNotification", "(u)"};
constexpr const char* kFallbackIcon = "corvane-desktop";

// The command queue between senders and one notification thread. The thread sleeps in
// its main context; a new command wakes it at once.
class Channel {
public:
    Channel() : context_(g_main_context_new()) {}
    ~Channel() { g_main_context_unref(context_); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    GMainContext* context() const { return context_; }

    // False when the thread has ended: the command is not taken.
    bool push(Cmd&& cmd) {
        {
            std::lock_guard lock(mutex_);
            // A refused command is not moved from, so queue() can still hand `cmd` to a new
            // thread.
            if (receiver_gone_) return false;
            queue_.push_back(std::move(cmd));
        }
        g_main_context_wakeup(context_);
        return true;
    }

    std::optional<Cmd> pop() {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        Cmd cmd = std::move(queue_.front());
        queue_.pop_front();
        return cmd;
    }

    // No sender will ever push again (a newer thread replaced this one).
    void close_senders() {
        {
            std::lock_guard lock(mutex_);
            senders_gone_ = true;
        }
        g_main_context_wakeup(context_);
    }

    bool disconnected() {
        std::lock_guard lock(mutex_);
        // Both must hold, so commands pushed before the replacement are still shown before the old
        // thread ends.
        return senders_gone_ && queue_.empty();
    }

    // What the buttons' local operations run; replaced by a later start.
    void set_ops(std::shared_ptr<const LocalOps> ops) {
        std::lock_guard lock(mutex_);
        ops_ = std::move(ops);
    }
    std::shared_ptr<const LocalOps> ops() {
        std::lock_guard lock(mutex_);
        return ops_;
    }

    // The thread ended; what is still queued is lost.
    void close_receiver() {
        std::lock_guard lock(mutex_);
        receiver_gone_ = true;
        queue_.clear();
    }

private:
    GMainContext* context_;
    std::mutex mutex_;
    std::deque<Cmd> queue_;
    bool receiver_gone_ = false;
    bool senders_gone_ = false;
    std::shared_ptr<const LocalOps> ops_;
};

// tx_mutex guards tx and started_ops; tx is the newest thread's channel, and it stays null until
// the first Show.
std::mutex tx_mutex;
std::shared_ptr<Channel> tx;
// The table given by the latest start, handed to every thread started after it.
std::shared_ptr<const LocalOps> started_ops;

// The icon argument: our icon file, written once when it is missing.
std::string application_icon() {
    auto folder = pictures_folder();
    if (!folder) return kFallbackIcon;
    std::filesystem::path path = *folder / app_icon_file;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path.string();
    auto written = write_private_file(app_icon_file, app_icon_png());
    return written ? written->string() : kFallbackIcon;
}

// Maps each HintValue alternative to its D-Bus type: byte, boolean, string, and any other
// alternative as an array of strings. The results are floating, so the a{sv} builder in show()
// takes them.
GVariant* hint_variant(const HintValue& value) {
    return std::visit(
        [](const auto& v) -> GVariant* {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::uint8_t>) return g_variant_new_byte(v);
            else if constexpr (std::is_same_v<T, bool>) return g_variant_new_boolean(v);
            else if constexpr (std::is_same_v<T, std::string>) return g_variant_new_string(v.c_str());
            else {
                GVariantBuilder b;
                g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
                for (const auto& s : v) g_variant_builder_add(&b, "s", s.c_str());
                return g_variant_builder_end(&b);
            }
        },
        value);
}

// One notification thread's connection and state.
class Session {
public:
    explicit Session(Channel& channel) : channel_(channel) {}

    // The body runs before connection_ is destroyed, so the subscriptions are removed from a
    // connection that is still open.
    ~Session() {
        if (!connection_) return;
        for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_.get(), id);
        // Closing emits "closed" later, from the main context, when this object is gone.
        g_signal_handlers_disconnect_by_data(connection_.get(), this);
    }

    // Order matters: watch_server fills server_ before the two subscriptions, whose callbacks drop
    // every signal while server_ is empty. Any setup failure ends the thread with its message.
    Status serve() {
        if (Status s = connect(); !s) return s;
        auto caps = capabilities();
        if (!caps) return error(caps.error());
        caps_ = Capabilities::from(*caps);
        icon_ = application_icon();
        if (Status s = watch_server(); !s) return s;
        if (Status s = subscribe("ActionInvoked", &Session::on_action_invoked); !s) return s;
        if (Status s = subscribe("NotificationClosed", &Session::on_closed); !s) return s;

        for (;;) {
            // Blocks until a bus event or a channel wakeup; callbacks run inside this call and
            // only record state in live_, server_ or lost_.
            g_main_context_iteration(channel_.context(), TRUE);
            if (lost_) return error(*lost_);
            // Clicks gathered during the iteration run here, outside the signal callbacks, and
            // each may make blocking calls.
            for (Invocation& inv : live_.take_pending()) run(inv);
            while (auto cmd = channel_.pop()) handle(std::move(*cmd));
            // Checked after draining, so a replaced thread ends only once its queue is empty.
            if (channel_.disconnected()) return {};
        }
    }

private:
    // The "closed" handler only records why. serve sees lost_ after the iteration and ends with
    // that text, or with a generic one when GDBus gives no error.
    Status connect() {
        auto connected = desktop::connect_session_bus();
        if (!connected) return error(connected.error());
        connection_ = std::move(*connected);
        g_signal_connect(connection_.get(), "closed",
                         G_CALLBACK(+[](GDBusConnection*, gboolean, GError* e, gpointer self) {
                             static_cast<Session*>(self)->lost_ = e ? e->message : "the session bus connection closed";
                         }),
                         this);
        return {};
    }

    // A blocking call with the 5 s limit; the reply, or the error's text.
    template <class... Args>
    Result<desktop::Variant> call(const desktop::Method& method, Args... args) {
        return desktop::call_with(connection_.get(), method, kCallTimeout, args...);
    }

    Result<std::vector<std::string>> capabilities() {
        auto r = desktop::call(connection_.get(), kGetCapabilities, nullptr, kCallTimeout);
        if (!r) return error(r.error());
        std::vector<std::string> names;
        GVariantIter* it = nullptr;
        g_variant_get(r->get(), "(as)", &it);
        const gchar* name = nullptr;
        while (g_variant_iter_next(it, "&s", &name)) names.emplace_back(name);
        g_variant_iter_free(it);
        return names;
    }

    // Clicks count only when they come from whoever owns the server's name right now:
    // any other program on the bus could send the same signals.
    Status watch_server() {
        std::string rule = std::string(
                               "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                               "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                           kName + "'";
        if (Status s = add_match(rule); !s) return s;
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            connection_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", kName, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                gpointer self) {
                if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) return;
                const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
                g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
                // A release gives an empty new owner, which empties server_ and mutes clicks until
                // a new owner appears.
                static_cast<Session*>(self)->server_ = new_owner;
            },
            this, nullptr));
        // GetNameOwner fails while no one owns the name. That is not an error here: server_ stays
        // empty until NameOwnerChanged fills it.
        if (auto r = call(desktop::kGetNameOwner, kName)) {
            const gchar* owner = nullptr;
            g_variant_get(r->get(), "(&s)", &owner);
            server_ = owner;
        }
        return {};
    }

    Status add_match(const std::string& rule) {
        auto r = call(desktop::kAddMatch, rule.c_str());
        if (!r) return error(r.error());
        return {};
    }

    using Handler = void (Session::*)(GVariant*);

    // The match rule names the server and its object; the bus adds it before we listen.
    Status subscribe(const char* member, Handler handler) {
        std::string rule = std::string("type='signal',sender='") + kName + "',path='" + kPath + "',interface='" +
                           kInterface + "',member='" + member + "'";
        if (Status s = add_match(rule); !s) return s;
        struct Slot {
            Session* self;
            Handler handler;
        };
        // No sender is given because signals carry the server's unique name, not kName; the
        // callback compares that name with server_ instead.
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            connection_.get(), nullptr, kInterface, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE,
            +[](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
                gpointer data) {
                auto* slot = static_cast<Slot*>(data);
                // Signals sent straight to us bypass the bus's match rules: check the sender.
                if (!sender || slot->self->server_.empty() || slot->self->server_ != sender) return;
                (slot->self->*slot->handler)(params);
            },
            new Slot{this, handler}, +[](gpointer p) { delete static_cast<Slot*>(p); }));
        return {};
    }

    void on_action_invoked(GVariant* params) {
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) return;
        std::uint32_t id = 0;
        const gchar* key = nullptr;
        g_variant_get(params, "(u&s)", &id, &key);
        live_.action_invoked(id, key);
    }

    void on_closed(GVariant* params) {
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) return;
        std::uint32_t id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        live_.closed(id, reason);
    }

    // A click on the body runs the target's click or local operation and always closes the
    // notification. A button runs its action and closes the notification only when clear is set.
    // ops() is read on each run, so a later start_service applies at once.
    void run(const Invocation& inv) {
        if (!inv.button) {
            run_click(inv.target, channel_.ops());
            close_id(inv.id);
            return;
        }
        // An index past the actions is ignored, e.g. button 3 when there are two actions.
        if (*inv.button >= inv.target.actions.size()) return;
        const Action& action = inv.target.actions[*inv.button];
        run_button(action, channel_.ops());
        if (action.clear) close_id(inv.id);
    }

    void handle(Cmd cmd) {
        if (auto* close = std::get_if<Cmd::Close>(&cmd.v)) {
            if (auto id = live_.close(close->key)) close_id(*id);
            return;
        }
        show(std::get<Cmd::Show>(std::move(cmd.v)));
    }

    void show(Cmd::Show show) {
        // The id live_ holds for the key goes to Notify as its replaced id.
        const std::uint32_t replaces = live_.replaces_id(show.key);
        // notify_call builds the body, action keys and hints from the Show and caps_.
        NotifyCall args = notify_call(show, caps_);

        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        for (const auto& a : args.actions) g_variant_builder_add(&actions, "s", a.c_str());
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [name, value] : args.hints)
            g_variant_builder_add(&hints, "{sv}", name.c_str(), hint_variant(value));

        // The builders are passed by address and ended inside the call's g_variant_new; -1 leaves
        // the expiry to the server.
        auto r = call(kNotify, "Corvane", replaces, icon_.c_str(), show.title.c_str(), args.body.c_str(), &actions,
                      &hints, -1);
        if (!r) {
            // The Show is dropped and live_ is not told, so it keeps what it had for the key.
            log::error("notifications", "couldn't show one: {}", r.error());
            return;
        }
        std::uint32_t id = 0;
        g_variant_get(r->get(), "(u)", &id);
        live_.shown(show.key, replaces, id, std::move(show.target));
    }

    void close_id(std::uint32_t id) { (void)call(kCloseNotification, id); }

    Channel& channel_;
    desktop::Bus connection_;
    std::vector<guint> subscriptions_;
    Capabilities caps_;
    std::string icon_;
    std::string server_;  // unique name owning the server's name; "" while none does
    std::optional<std::string> lost_;
    Live live_;
};

void thread_main(std::shared_ptr<Channel> channel) {
    // Made thread-default first, so the subscriptions that serve makes deliver their callbacks
    // into this channel's context.
    g_main_context_push_thread_default(channel->context());
    Status result;
    // Exceptions are caught because one escaping a std::thread would end the whole process.
    try {
        Session session(*channel);
        result = session.serve();
    } catch (const std::exception& e) {
        result = error(e.what());
    } catch (...) {
        result = error("unexpected failure");
    }
    // Reached only after the Session, and with it the connection, is gone. From here on queue()
    // sees its pushes refused and starts a new thread on the next Show.
    channel->close_receiver();
    // Let the closed connection's last callbacks run before the context goes.
    while (g_main_context_iteration(channel->context(), FALSE)) {}
    g_main_context_pop_thread_default(channel->context());
    if (!result) log::error("notifications", "D-Bus: {}", result.error());
}

}  // namespace

void queue(Cmd cmd) {
    std::lock_guard lock(tx_mutex);
    // The lock is held throughout, so two Shows that arrive after a thread has ended start only
    // one new thread.
    if (tx && tx->push(std::move(cmd))) return;
    // No thread, or it has ended (push refused and left `cmd` as it was).
    if (!std::holds_alternative<Cmd::Show>(cmd.v)) return;
    auto channel = std::make_shared<Channel>();
    channel->set_ops(started_ops);
    channel->push(std::move(cmd));
    try {
        // The thread holds its own reference to the channel, so the channel outlives tx letting go
        // of it.
        std::thread(thread_main, channel).detach();
    } catch (const std::exception& e) {
        log::error("notifications", "couldn't start the notification thread: {}", e.what());
        return;
    }
    // Here the old channel has refused a push, so its thread is already ending; close_senders only
    // marks it.
    if (tx) tx->close_senders();
    tx = std::move(channel);
}

void start_service(std::shared_ptr<const LocalOps> ops) {
    std::lock_guard lock(tx_mutex);
    started_ops = ops;
    if (tx) tx->set_ops(std::move(ops));
}

}  // namespace corvane::notify
