#pragma once
// A fake desktop notification server: owns "org.freedesktop.Notifications" on the session
// bus (start a test::SessionBus first) and speaks the freedesktop notification protocol
// through GDBus on a thread of its own.
//
//   test::SessionBus bus;
//   test::FakeNotificationServer server;             // capabilities: actions, body
//   notify::queue(Show{...});
//   auto call = server.wait_for_notify();             // the recorded Notify, hints included
//   server.invoke_action(call.id, "a0");              // the server reports a button press
//   server.spoof_action(call.id, "a0", call.sender);  // another connection tries the same
//
// Everything is configurable before or between calls (capabilities, the ids handed out,
// failures, delays); every call is recorded with its sender. Waits throw
// std::runtime_error when they time out, so a test fails instead of hanging.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::test {

// One hint value as received. `printed` is GLib's text form (for anything else).
struct Hint {
    std::variant<std::monostate, bool, std::uint8_t, std::int32_t, std::uint32_t, std::string, std::vector<std::string>>
        value;
    std::string type;     // the D-Bus signature, e.g. "y", "s", "as"
    std::string printed;  // g_variant_print form

    bool is_bool(bool b) const;
    bool is_byte(std::uint8_t b) const;
    bool is_string(const std::string& s) const;
    bool is_strings(const std::vector<std::string>& s) const;
};

struct NotifyCall {
    std::string sender;  // unique bus name of the caller
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  // pairs of key, label
    std::map<std::string, Hint> hints;
    std::int32_t expire_timeout = 0;
    std::uint32_t id = 0;  // the id the server answered (0 when it failed)

    const Hint* hint(const std::string& name) const;
};

struct CloseCall {
    std::string sender;
    std::uint32_t id = 0;
};

struct FakeServerOptions {
    std::vector<std::string> capabilities{"actions", "body"};
    std::uint32_t first_id = 1;
    // A Notify with a non-zero replaces id gets that id back (as real servers do); when
    // false every Notify gets a fresh id.
    bool keep_replaced_id = true;
    bool fail_capabilities = false;             // GetCapabilities answers an error
    bool bad_capabilities = false;              // GetCapabilities answers a string, not an array
    bool fail_notify = false;                   // Notify answers an error
    bool bad_notify_reply = false;              // Notify answers a string, not a u32
    std::chrono::milliseconds notify_delay{0};  // reply to Notify this much later
    bool closed_on_close = true;                // CloseNotification emits NotificationClosed(id, 3)
    // Signals go to every listener (broadcast) or only to the caller (unicast), as
    // different desktops do.
    bool unicast_signals = false;
};

class FakeNotificationServer {
public:
    explicit FakeNotificationServer(FakeServerOptions options = {});
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    // Changes the options for the calls that follow.
    void configure(const FakeServerOptions& options);

    // The server's unique bus name.
    std::string unique_name() const;

    // Recorded calls so far.
    std::vector<NotifyCall> notifies() const;
    std::vector<CloseCall> closes() const;
    int capability_calls() const;

    // Waits until at least `count` Notify (or CloseNotification, GetCapabilities) calls
    // have been recorded and returns the count-th.
    NotifyCall wait_for_notify(std::size_t count = 1,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    CloseCall wait_for_close(std::size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void wait_for_capability_calls(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Signals from the server itself (to the last caller when unicast_signals is set).
    void invoke_action(std::uint32_t id, const std::string& action_key);
    void close_notification(std::uint32_t id, std::uint32_t reason);

    // The same signals sent by another connection on the bus that does not own the name:
    // once to every listener and once straight to `target` (a unique name) when it is
    // not empty. A client must ignore both.
    void spoof_action(std::uint32_t id, const std::string& action_key, const std::string& target = {});
    void spoof_closed(std::uint32_t id, std::uint32_t reason, const std::string& target = {});

    // Gives up the bus name and disconnects (the server vanishes from the bus).
    void stop();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace corvane::test
