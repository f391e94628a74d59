#pragma once
// A small MPRIS client over GDBus. It keeps one private connection to the session bus for
// its whole life and opens a new one only after the old one closed (the bus went away, or
// a call found it dead). Calls go out together as one batch and the batch waits at most
// `call_timeout`: a player that never answers costs that much once per batch, not
// GDBus's default 25 s per call.
//
// Replies and signals are handled where they arrive, on GDBus's worker thread, by a
// message filter that hands each one to the Listener in the order the bus delivered
// them, and wakes the awaiting task once per batch; the answer to a call sent on its
// own wakes nobody. Nothing blocks a thread but the (rare) connecting, which runs on the
// blocking pool.
#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop/glib.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::media {

inline constexpr const char* kMprisPrefix = "org.mpris.MediaPlayer2.";
inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

using desktop::Variant;

// One player found on the bus.
struct Player {
    std::string bus_name;  // "org.mpris.MediaPlayer2.vlc"
    std::string identity;  // its "Identity" property
};

// One call of a batch.
struct Call {
    enum class Kind : std::uint8_t {
        add_match,   // AddMatch(rule) on the bus
        list_names,  // ListNames on the bus
        name_owner,  // GetNameOwner(bus name) on the bus
        identity,    // Get(root interface, "Identity") of a player
        properties,  // GetAll(player interface) of a player
        position,    // Get(player interface, "Position") of a player
    };
    Kind kind = Kind::list_names;
    const char* argument = nullptr;  // the rule or the bus name; must outlive the batch
    std::uint64_t player = 0;        // the caller's id of the player, handed back with the reply
};

// Who is told of replies and signals. Its calls come from GDBus's worker thread, one at a
// time, in the order the bus delivered the messages; keep them short.
class Listener {
public:
    virtual ~Listener() = default;
    // The call (without its argument) and the reply body, unwrapped from its tuple (and
    // from any variants for Get), or null when the call failed, was answered with a body
    // of the wrong type, or timed out.
    virtual void reply(const Call& call, GVariant* value) = 0;
    // A signal the match rules let through.
    virtual void signal(const char* sender, const char* interface, const char* member, GVariant* body) = 0;
};

class Mpris {
public:
    // The listener must outlive the client.
    explicit Mpris(Listener& listener, std::chrono::milliseconds call_timeout = std::chrono::seconds(1));
    ~Mpris();
    Mpris(const Mpris&) = delete;
    Mpris& operator=(const Mpris&) = delete;

    // Sends the calls as one batch and ends when each was answered, failed or timed out;
    // the listener has been told of every one of them by then (of those not sent, at
    // once). Whatever arrives for the batch later is let through to GDBus, which drops it.
    // Nothing is sent without a session bus.
    runtime::Task<void> ask(const std::vector<Call>& calls);
    // Sends the calls and returns at once, without connecting: each answer reaches the
    // listener when it comes; a call that gets none within the time-out is forgotten,
    // and the listener hears nothing of it. Nothing is sent while no connection is open.
    void send(const std::vector<Call>& calls);

    // Counts the connections opened so far: a new one has none of the old one's match
    // rules. 0 before the first.
    std::uint64_t connection_number();
    // Whether the current connection is open (no call is made).
    bool connected();

private:
    struct Batch;
    class Deadlines;
    struct Waiting {
        std::uint32_t serial;
        std::shared_ptr<Batch> batch;                   // null for a call sent on its own
        std::size_t index;                              // in the batch
        Call call;                                      // a call sent on its own, without its argument
        std::chrono::steady_clock::time_point expires;  // of a call sent on its own
    };

    using Connection = desktop::Object<GDBusConnection>;

    // The live connection (a new reference), connecting on the blocking pool when there
    // is none or it closed; null without a bus.
    runtime::Task<Connection> live_connection();
    // The open connection (a new reference), or null; never connects.
    Connection open_connection();
    Connection connect();
    void drop_connection();
    static GDBusMessage* on_message(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                    gpointer self);
    GDBusMessage* on_reply(GDBusMessage* message, bool ok);

    Listener& listener_;
    std::chrono::milliseconds timeout_;
    std::mutex connection_mutex_;
    desktop::Bus connection_;
    guint filter_id_ = 0;
    std::uint64_t connections_ = 0;

    std::mutex reply_mutex_;  // pending_, shared with the filter
    // The calls awaiting their answers: a handful at a time, so a plain list, which keeps
    // its storage from batch to batch.
    std::vector<Waiting> pending_;
    std::shared_ptr<Deadlines> deadlines_;
};

}  // namespace corvane::media
