/*
 * Acts as a D-Bus peer that opens its own session-bus connection, installs a message filter and
 * then claims its name. The filter runs on GDBus's worker thread: it records each incoming method
 * call and answers it from the table that reply and fail fill from the test's thread. The mutex
 * guards both the table and the record, and the condition variable wakes wait_for_call after each
 * call. call goes outward from the same connection and blocks for the answer.
 */
#include "support/fake_bus_peer.hpp"

#include "support/session_bus.hpp"

#include <stdexcept>

namespace corvane::test {

FakeBusPeer::FakeBusPeer(const std::string& name) : name_(name) {
    connection_ = connect_fake_peer("fake D-Bus peer");
    // The filter is installed before the name is owned, so calls sent to the name once it is owned
    // reach the filter.
    filter_id_ = g_dbus_connection_add_filter(connection_, &FakeBusPeer::filter, this, nullptr);
    own_name(connection_, name, "fake D-Bus peer");
}

FakeBusPeer::~FakeBusPeer() {
    // Closing runs on GDBus's worker thread, where the filter runs: once it is done the
    // filter is neither running nor called again.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_dbus_connection_remove_filter(connection_, filter_id_);
    g_object_unref(connection_);
    for (auto& [key, answer] : answers_) {
        // Each stored body holds one reference taken in reply, and that reference is released
        // here.
        if (answer.body) g_variant_unref(answer.body);
    }
}

void FakeBusPeer::reply(const std::string& object, const std::string& interface, const std::string& method,
                        GVariant* body) {
    // Sinking takes over a floating reference or adds one to a held variant, so the table owns
    // exactly one reference in either case.
    if (body) g_variant_ref_sink(body);
    std::lock_guard lock(mutex_);
    Answer& a = answers_[{object, interface, method}];
    // Replacing an entry first drops the old body's reference, so reply after reply, or fail after
    // reply, releases the earlier body.
    if (a.body) g_variant_unref(a.body);
    a = Answer{body, false, {}};
}

void FakeBusPeer::fail(const std::string& object, const std::string& interface, const std::string& method,
                       const std::string& message) {
    std::lock_guard lock(mutex_);
    Answer& a = answers_[{object, interface, method}];
    if (a.body) g_variant_unref(a.body);
    a = Answer{nullptr, true, message};
}

std::vector<FakeBusPeer::Call> FakeBusPeer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::optional<FakeBusPeer::Call> FakeBusPeer::wait_for_call(const std::string& method, std::size_t count,
                                                            std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::optional<Call> last;
    // The predicate counts matching calls in arrival order and takes the count-th; with count 2,
    // that is the second call of the method. On timeout, last stays empty.
    called_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const auto& c : calls_) {
            if (c.method != method) continue;
            if (++seen == count) {
                last = c;
                return true;
            }
        }
        return false;
    });
    return last;
}

std::string FakeBusPeer::call(const std::string& destination, const std::string& object, const std::string& interface,
                              const std::string& method, GVariant* args, std::string* answer) const {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, destination.c_str(), object.c_str(), interface.c_str(), method.c_str(),
                                    args, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply) {
        if (answer) {
            gchar* printed = g_variant_print(reply, FALSE);
            *answer = printed;
            g_free(printed);
        }
        g_variant_unref(reply);
        return "";
    }
    // A failure is reported by its text, falling back to "no answer" when no GError was set.
    std::string text = error ? error->message : "no answer";
    g_clear_error(&error);
    return text;
}

GDBusMessage* FakeBusPeer::filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                  gpointer self) {
    // Outgoing messages, including this peer's own replies and calls, pass through unchanged.
    if (!incoming) return message;
    return static_cast<FakeBusPeer*>(self)->handle(connection, message);
}

// Runs on GDBus's worker thread: answers every method call addressed to this peer.
GDBusMessage* FakeBusPeer::handle(GDBusConnection* connection, GDBusMessage* message) {
    // Signals, replies and errors pass on to GDBus unchanged.
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    const char* path = g_dbus_message_get_path(message);
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    const char* sender = g_dbus_message_get_sender(message);
    GVariant* body = g_dbus_message_get_body(message);
    gchar* printed = body ? g_variant_print(body, FALSE) : nullptr;
    // Missing header fields become empty strings, so every Call holds plain strings.
    Call call{path ? path : "", interface ? interface : "", member ? member : "", sender ? sender : "",
              printed ? printed : ""};
    g_free(printed);
    GDBusMessage* reply = nullptr;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        auto it = answers_.find({call.object, call.interface, call.method});
        if (it == answers_.end()) {
            // A call with no table entry is answered with UnknownMethod.
            reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.UnknownMethod", "not faked");
        } else if (it->second.fails) {
            // The message goes through "%s", so a % inside the test's text is not read as a
            // format.
            reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.Failed", "%s",
                                                    it->second.error.c_str());
        } else {
            reply = g_dbus_message_new_method_reply(message);
            // An entry without a body gets a reply with an empty body.
            if (it->second.body) g_dbus_message_set_body(reply, it->second.body);
        }
    }
    // The notification comes after the lock is released, and waiters check the record again under
    // the lock.
    called_.notify_all();
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(message);
    // Returning null marks the message as handled here, so GDBus passes it on no further; the
    // reference given to the filter is dropped above.
    return nullptr;
}

}  // namespace corvane::test
