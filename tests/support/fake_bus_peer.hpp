#pragma once
// A fake D-Bus service on the session bus (a private dbus-daemon in tests), written with
// GDBus: it owns a well-known name and answers method calls from a table the test sets
// (object, interface, method) -> a reply body or an error. Every call it receives is
// written down. Calls it has no entry for are answered with UnknownMethod.
#include <gio/gio.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace corvane::test {

class FakeBusPeer {
public:
    // Connects to DBUS_SESSION_BUS_ADDRESS and owns `name`.
    explicit FakeBusPeer(const std::string& name);
    ~FakeBusPeer();
    FakeBusPeer(const FakeBusPeer&) = delete;
    FakeBusPeer& operator=(const FakeBusPeer&) = delete;

    // Answers the method with `body` (a tuple, may be floating; sunk), or with an empty
    // reply when body is null.
    void reply(const std::string& object, const std::string& interface, const std::string& method,
               GVariant* body = nullptr);
    // Answers the method with a D-Bus error.
    void fail(const std::string& object, const std::string& interface, const std::string& method,
              const std::string& message = "made to fail");

    struct Call {
        std::string object, interface, method;
    };
    std::vector<Call> calls() const;

private:
    static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer self);
    GDBusMessage* handle(GDBusConnection* connection, GDBusMessage* message);

    struct Answer {
        GVariant* body = nullptr;  // owned
        bool fails = false;
        std::string error;
    };
    using Key = std::tuple<std::string, std::string, std::string>;

    std::string name_;
    GDBusConnection* connection_ = nullptr;
    guint filter_id_ = 0;
    mutable std::mutex mutex_;
    std::map<Key, Answer> answers_;
    std::vector<Call> calls_;
};

}  // namespace corvane::test
