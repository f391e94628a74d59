/*
 * Runs a fake notification daemon on the session bus in a thread of its own. A GMainLoop in that
 * thread owns the name and serves Notify, CloseNotification, GetCapabilities and
 * GetServerInformation through a registered object. Every call is recorded in Impl under one
 * mutex, and a condition variable wakes test threads blocked in the wait_for_* methods.
 * FakeServerOptions, copied at the start of each call, choose failures, wrong reply types, delays
 * and whether signals are broadcast or sent to the last caller. A second connection, the spoofer,
 * emits the same signals without owning the name.
 */
#include "support/fake_notification_server.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvane::test {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Incoming arguments are checked against these declarations by GDBus; replies are
// sent as raw messages (reply()), so a test can make the server answer with wrong types.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// Throws when the variable is unset or empty.
std::string session_address() {
    const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!a || !*a) throw std::runtime_error("FakeNotificationServer needs a SessionBus first");
    return a;
}

GDBusConnection* connect_bus(const std::string& address) {
    GError* err = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &err);
    if (!c) {
        std::string msg = err ? err->message : "unknown error";
        g_clear_error(&err);
        throw std::runtime_error("fake notification server: cannot connect: " + msg);
    }
    return c;
}

// Answers a call with `body` (floating references are sunk), whatever its type.
void reply(GDBusMethodInvocation* invocation, GVariant* body) {
    // The reply is built as a raw message, so GDBus does not check its body against the declared
    // out-arguments.
    GDBusMessage* msg = g_dbus_message_new_method_reply(g_dbus_method_invocation_get_message(invocation));
    if (body) g_dbus_message_set_body(msg, body);
    g_dbus_connection_send_message(g_dbus_method_invocation_get_connection(invocation), msg,
                                   G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(msg);
    // Takes over the handler's reference to the invocation and drops it, in place of returning
    // through the invocation.
    g_object_unref(invocation);
}

// Keeps every hint's type string and printed form; value is set only for bool, byte, int32,
// uint32, string and string array, other types leave it as constructed.
Hint read_hint(GVariant* v) {
    Hint h;
    h.type = g_variant_get_type_string(v);
    gchar* printed = g_variant_print(v, TRUE);
    h.printed = printed;
    g_free(printed);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) h.value = static_cast<bool>(g_variant_get_boolean(v));
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_BYTE)) h.value = static_cast<std::uint8_t>(g_variant_get_byte(v));
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) h.value = static_cast<std::int32_t>(g_variant_get_int32(v));
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32))
        h.value = static_cast<std::uint32_t>(g_variant_get_uint32(v));
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) h.value = std::string(g_variant_get_string(v, nullptr));
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) {
        std::vector<std::string> list;
        gsize n = 0;
        // The strings are borrowed from the variant; only the array itself is freed.
        const gchar** items = g_variant_get_strv(v, &n);
        for (gsize i = 0; i < n; ++i) list.emplace_back(items[i]);
        g_free(items);
        h.value = std::move(list);
    }
    return h;
}

}  // namespace

// Each check is true only when the hint holds that exact type and value; a byte hint 1 fails
// is_bool(true).
bool Hint::is_bool(bool b) const {
    auto* p = std::get_if<bool>(&value);
    return p && *p == b;
}
bool Hint::is_byte(std::uint8_t b) const {
    auto* p = std::get_if<std::uint8_t>(&value);
    return p && *p == b;
}
bool Hint::is_string(const std::string& s) const {
    auto* p = std::get_if<std::string>(&value);
    return p && *p == s;
}
bool Hint::is_strings(const std::vector<std::string>& s) const {
    auto* p = std::get_if<std::vector<std::string>>(&value);
    return p && *p == s;
}

// Null when the call carried no hint of that name.
const Hint* NotifyCall::hint(const std::string& name) const {
    auto it = hints.find(name);
    return it == hints.end() ? nullptr : &it->second;
}

// State shared between the test's threads and the server thread; everything from mutex down is
// read and written under mutex.
struct FakeNotificationServer::Impl {
    std::string address;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    GDBusConnection* connection = nullptr;  // owns the name; used on the server thread
    GDBusConnection* spoofer = nullptr;     // a second, unprivileged client
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;

    mutable std::mutex mutex;
    // Notified after each change to the recorded calls or the capability count.
    mutable std::condition_variable changed;
    FakeServerOptions options;
    // Reset to options.first_id in start(), before any call can arrive.
    std::uint32_t next_id = 1;
    // Unique name of the latest caller of any method; unicast signals go to it.
    std::string last_caller;
    std::vector<NotifyCall> notify_calls;
    std::vector<CloseCall> close_calls;
    int capability_count = 0;
    std::string unique;

    // The waiters are notified after the lock is released, so they can take it at once.
    void record(NotifyCall call) {
        {
            std::lock_guard lock(mutex);
            notify_calls.push_back(std::move(call));
        }
        changed.notify_all();
    }

    // Throws when the signal cannot be sent, unless `quiet` (the server's own replies,
    // which may come after the test has closed the connection).
    void emit(GDBusConnection* from, const char* destination, const char* member, GVariant* args, bool quiet = false) {
        GError* err = nullptr;
        // A null destination broadcasts the signal.
        if (!g_dbus_connection_emit_signal(from, destination, kPath, kInterface, member, args, &err)) {
            std::string msg = err ? err->message : "unknown";
            g_clear_error(&err);
            if (quiet) return;
            throw std::runtime_error(std::string("fake notification server: emit failed: ") + msg);
        }
        // A round trip to the bus: once it answers, it has passed the signal on, so a
        // later signal from another connection cannot overtake it.
        GVariant* id =
            g_dbus_connection_call_sync(from, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (id) g_variant_unref(id);
    }

    // Static trampoline from the GDBus vtable to the instance passed as user data.
    static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                          GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<Impl*>(data)->handle(sender, method, params, invocation);
    }

    void handle(const char* sender, const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
        std::unique_lock lock(mutex);
        // The options are copied, so the rest of the call works without the lock, and configure()
        // during a call affects only later calls.
        const FakeServerOptions opts = options;
        last_caller = sender ? sender : "";
        if (method == "GetCapabilities") {
            // Counted before any failure option is applied, so refused and mistyped answers count
            // too.
            ++capability_count;
            lock.unlock();
            changed.notify_all();
            if (opts.fail_capabilities) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                           "capabilities refused");
                return;
            }
            if (opts.bad_capabilities) {
                // Answers (s) where (as) is declared, to test how a client handles a wrong reply
                // type.
                reply(invocation, g_variant_new("(s)", "actions"));
                return;
            }
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
            for (auto& c : opts.capabilities) g_variant_builder_add(&b, "s", c.c_str());
            reply(invocation, g_variant_new("(as)", &b));
            return;
        }
        if (method == "GetServerInformation") {
            lock.unlock();
            reply(invocation, g_variant_new("(ssss)", "fake", "corvane-tests", "1", "1.2"));
            return;
        }
        if (method == "CloseNotification") {
            std::uint32_t id = 0;
            g_variant_get(params, "(u)", &id);
            // Recorded under the lock with the caller's name before the reply is sent.
            close_calls.push_back(CloseCall{last_caller, id});
            lock.unlock();
            changed.notify_all();
            reply(invocation, nullptr);
            // Sent after the reply, and quiet, since the client may already have closed its
            // connection.
            if (opts.closed_on_close)
                emit(connection, opts.unicast_signals ? sender : nullptr, "NotificationClosed",
                     g_variant_new("(uu)", id, 3u), true);
            return;
        }
        // Notify
        NotifyCall call;
        call.sender = last_caller;
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        GVariantIter* actions = nullptr;
        GVariantIter* hints = nullptr;
        // Strings are borrowed from params; the two iterators are new and freed below.
        g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &call.replaces_id, &icon, &summary, &body, &actions, &hints,
                      &call.expire_timeout);
        call.app_name = app;
        call.app_icon = icon;
        call.summary = summary;
        call.body = body;
        const gchar* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) call.actions.emplace_back(action);
        g_variant_iter_free(actions);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            call.hints[key] = read_hint(value);
            g_variant_unref(value);
        }
        g_variant_iter_free(hints);

        // A refused Notify is still recorded, with no id assigned and next_id left as it was.
        if (opts.fail_notify) {
            lock.unlock();
            record(std::move(call));
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "notification refused");
            return;
        }
        // Example: with keep_replaced_id and replaces_id 7 the id is 7 and next_id does not move;
        // otherwise ids run next_id, next_id + 1, and so on.
        call.id = (opts.keep_replaced_id && call.replaces_id != 0) ? call.replaces_id : next_id++;
        lock.unlock();
        GVariant* answer = opts.bad_notify_reply ? g_variant_new("(s)", "no") : g_variant_new("(u)", call.id);
        // The recorded id becomes 0 because the client never got a valid one, though next_id has
        // already moved.
        if (opts.bad_notify_reply) call.id = 0;
        // Recorded before the reply is sent, so the call shows in notifies() by the time the
        // client holds its answer.
        if (opts.notify_delay.count() <= 0) {
            record(std::move(call));
            reply(invocation, answer);
            return;
        }
        // Answer later without blocking the server's loop.
        struct Later {
            Impl* self;
            NotifyCall call;
            GDBusMethodInvocation* invocation;
            GVariant* answer;
        };
        // Later owns the handler's invocation reference and a sunk reference to the answer; both
        // are released in the callback.
        auto* later = new Later{this, std::move(call), invocation, g_variant_ref_sink(answer)};
        // The delay is in milliseconds; attaching to the server's context makes the callback run
        // on the server thread.
        GSource* timer = g_timeout_source_new(static_cast<guint>(opts.notify_delay.count()));
        g_source_set_callback(
            timer,
            [](gpointer p) -> gboolean {
                auto* l = static_cast<Later*>(p);
                l->self->record(std::move(l->call));
                reply(l->invocation, l->answer);
                g_variant_unref(l->answer);
                delete l;
                return G_SOURCE_REMOVE;
            },
            later, nullptr);
        g_source_attach(timer, context);
        g_source_unref(timer);
    }

    // All GDBus objects of the server are made on its thread with its context pushed as thread
    // default, so the connection's callbacks are dispatched by this loop.
    void start() {
        address = session_address();
        {
            std::lock_guard lock(mutex);
            next_id = options.first_id;
        }
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        std::promise<std::string> ready;
        auto started = ready.get_future();
        // ready stays alive because start() does not return until the future below is settled.
        thread = std::thread([this, &ready] {
            g_main_context_push_thread_default(context);
            try {
                connection = connect_bus(address);
                // Static, since the registration keeps a pointer to the vtable.
                static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
                GError* err = nullptr;
                registration = g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, this,
                                                                 nullptr, &err);
                if (!registration) throw std::runtime_error(err ? err->message : "register failed");
                GVariant* r = g_dbus_connection_call_sync(
                    connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                    g_variant_new("(su)", kName, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                    5000, nullptr, &err);
                if (!r) throw std::runtime_error(err ? err->message : "RequestName failed");
                std::uint32_t result = 0;
                g_variant_get(r, "(u)", &result);
                g_variant_unref(r);
                // 1 means this connection became the primary owner.
                if (result != 1) throw std::runtime_error("the notification name is already owned");
                ready.set_value(g_dbus_connection_get_unique_name(connection));
            } catch (...) {
                ready.set_exception(std::current_exception());
                g_main_context_pop_thread_default(context);
                return;
            }
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
        try {
            // On failure the thread has already returned without running the loop, so join does
            // not block.
            unique = started.get();
        } catch (...) {
            thread.join();
            cleanup();
            throw;
        }
        // A second connection with a unique name of its own, made after the server owns the name.
        spoofer = connect_bus(address);
    }

    // Closes only an open connection, so calling it twice, through stop() and then shutdown(), is
    // harmless.
    void disconnect() {
        if (connection && !g_dbus_connection_is_closed(connection)) {
            if (registration) g_dbus_connection_unregister_object(connection, registration);
            registration = 0;
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
        }
    }

    // The server's connection is closed by disconnect and only released here; the spoofer is both
    // closed and released.
    void cleanup() {
        if (spoofer) {
            g_dbus_connection_close_sync(spoofer, nullptr, nullptr);
            g_object_unref(spoofer);
            spoofer = nullptr;
        }
        if (connection) {
            g_object_unref(connection);
            connection = nullptr;
        }
        if (node) g_dbus_node_info_unref(node);
        node = nullptr;
        if (loop) g_main_loop_unref(loop);
        loop = nullptr;
        if (context) g_main_context_unref(context);
        context = nullptr;
    }

    // The connection is closed before the loop quits, and cleanup runs only after the thread has
    // ended.
    void shutdown() {
        disconnect();
        if (thread.joinable()) {
            g_main_loop_quit(loop);
            thread.join();
        }
        cleanup();
    }

    template <class Pred>
    void wait(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout, Pred pred,
              const char* what) const {
        // Waits until the predicate holds, checking it on each notification; it throws after
        // timeout.
        if (!changed.wait_for(lock, timeout, pred))
            throw std::runtime_error(std::string("fake notification server: timed out waiting for ") + what);
    }
};

// The options are in place before start() reads first_id from them.
FakeNotificationServer::FakeNotificationServer(FakeServerOptions options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    impl_->start();
}

FakeNotificationServer::~FakeNotificationServer() { impl_->shutdown(); }

void FakeNotificationServer::configure(const FakeServerOptions& options) {
    std::lock_guard lock(impl_->mutex);
    impl_->options = options;
}

std::string FakeNotificationServer::unique_name() const { return impl_->unique; }

std::vector<NotifyCall> FakeNotificationServer::notifies() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->notify_calls;
}

std::vector<CloseCall> FakeNotificationServer::closes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->close_calls;
}

int FakeNotificationServer::capability_calls() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->capability_count;
}

// count is 1-based: 2 waits for two Notify calls and returns the second.
NotifyCall FakeNotificationServer::wait_for_notify(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    impl_->wait(
        lock, timeout, [&] { return impl_->notify_calls.size() >= count; }, "Notify");
    return impl_->notify_calls[count - 1];
}

CloseCall FakeNotificationServer::wait_for_close(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    impl_->wait(
        lock, timeout, [&] { return impl_->close_calls.size() >= count; }, "CloseNotification");
    return impl_->close_calls[count - 1];
}

void FakeNotificationServer::wait_for_capability_calls(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    impl_->wait(
        lock, timeout, [&] { return impl_->capability_count >= count; }, "GetCapabilities");
}

void FakeNotificationServer::invoke_action(std::uint32_t id, const std::string& action_key) {
    std::string to;
    {
        std::lock_guard lock(impl_->mutex);
        // Broadcast unless unicast_signals is set; then the signal goes to whoever called last.
        if (impl_->options.unicast_signals) to = impl_->last_caller;
    }
    // Goes out from the connection that owns the name.
    impl_->emit(impl_->connection, to.empty() ? nullptr : to.c_str(), "ActionInvoked",
                g_variant_new("(us)", id, action_key.c_str()));
}

void FakeNotificationServer::close_notification(std::uint32_t id, std::uint32_t reason) {
    std::string to;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->options.unicast_signals) to = impl_->last_caller;
    }
    impl_->emit(impl_->connection, to.empty() ? nullptr : to.c_str(), "NotificationClosed",
                g_variant_new("(uu)", id, reason));
}

void FakeNotificationServer::spoof_action(std::uint32_t id, const std::string& action_key, const std::string& target) {
    // Sent from the spoofer, first broadcast and then, with a target, directly to it; each emit
    // waits for a round trip to the bus, so the two arrive in this order.
    impl_->emit(impl_->spoofer, nullptr, "ActionInvoked", g_variant_new("(us)", id, action_key.c_str()));
    if (!target.empty())
        impl_->emit(impl_->spoofer, target.c_str(), "ActionInvoked", g_variant_new("(us)", id, action_key.c_str()));
}

void FakeNotificationServer::spoof_closed(std::uint32_t id, std::uint32_t reason, const std::string& target) {
    impl_->emit(impl_->spoofer, nullptr, "NotificationClosed", g_variant_new("(uu)", id, reason));
    if (!target.empty())
        impl_->emit(impl_->spoofer, target.c_str(), "NotificationClosed", g_variant_new("(uu)", id, reason));
}

// Only closes the server's connection; the thread and its loop keep running until the destructor.
void FakeNotificationServer::stop() { impl_->disconnect(); }

}  // namespace corvane::test
