#pragma once
// A fake D-Bus service on the session bus (a private dbus-daemon in tests), written with
// GDBus: it owns a well-known name and answers method calls from a table the test sets
// (object, interface, method) -> a reply body or an error. Every call it receives is
// written down. Calls it has no entry for are answered with UnknownMethod.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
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
        std::string sender;  // the caller's unique name
        std::string args;    // the body in GVariant text form ("('a', 1)"); "" for none
    };
    std::vector<Call> calls() const;
    // Waits until `count` calls of `method` have come; the last of them, or none after
    // `timeout`.
    std::optional<Call> wait_for_call(const std::string& method, std::size_t count = 1,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // Calls a method of another peer from this peer's connection and waits for the
    // answer: "" when it answered, else the D-Bus error's text. `args` may be floating;
    // `answer` receives the reply's body in GVariant text form.
    std::string call(const std::string& destination, const std::string& object, const std::string& interface,
                     const std::string& method, GVariant* args, std::string* answer = nullptr) const;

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
    mutable std::condition_variable called_;
    std::map<Key, Answer> answers_;
    std::vector<Call> calls_;
};

}  // namespace corvane::test
