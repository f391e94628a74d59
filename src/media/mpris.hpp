#pragma once
// A small MPRIS client over GDBus. It keeps one private connection to the session bus for
// its whole life and opens a new one only after the old one closed (the bus went away, or
// a call found it dead). Calls go out together as one batch and the batch waits at most
// `call_timeout`: a player that never answers costs that much once per batch, not
// GDBus's default 25 s per call. Replies are collected by a message filter on GDBus's
// worker thread, which wakes the awaiting task once per batch; nothing blocks a thread
// but the (rare) connecting, which runs on the blocking pool.
#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace corvane::media::platform {

inline constexpr const char* kMprisPrefix = "org.mpris.MediaPlayer2.";
inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// One player found on the bus.
struct Player {
    std::string bus_name;  // "org.mpris.MediaPlayer2.vlc"
    std::string identity;  // its "Identity" property
};

// One property read: Get(interface, name), or GetAll(interface) when name is null.
struct PropertyRead {
    std::string bus_name;
    const char* interface = kPlayerInterface;
    const char* name = nullptr;
};

// What one batch brought back.
struct Answers {
    // The MPRIS bus names ordered by their lower-cased forms, when the batch listed them;
    // nothing when it did not or the listing failed.
    std::optional<std::vector<std::string>> names;
    // One per read, in order: the value (unwrapped from its variant) for Get, the a{sv}
    // for GetAll, or null when that read failed or timed out.
    std::vector<Variant> values;
};

class Mpris {
public:
    explicit Mpris(std::chrono::milliseconds call_timeout = std::chrono::seconds(1));
    ~Mpris();
    Mpris(const Mpris&) = delete;
    Mpris& operator=(const Mpris&) = delete;

    // The reads, and the listing of the MPRIS names when `list` is set, in one batch.
    runtime::Task<Answers> ask(std::vector<PropertyRead> reads, bool list = false);

    // The players with their "Identity"; a player whose identity cannot be read is left
    // out. Nothing when there is no session bus or the listing failed.
    runtime::Task<std::optional<std::vector<Player>>> players();

private:
    struct Batch;
    class Deadlines;
    struct Waiting {
        std::shared_ptr<Batch> batch;
        std::size_t index;
        const GVariantType* reply_type;
    };

    // The live connection (a new reference), connecting on the blocking pool when there
    // is none or it closed; null without a bus.
    runtime::Task<GDBusConnection*> live_connection();
    GDBusConnection* connect();
    void drop_connection();
    static GDBusMessage* on_message(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                    gpointer self);

    std::chrono::milliseconds timeout_;
    std::mutex connection_mutex_;
    GDBusConnection* connection_ = nullptr;
    guint filter_id_ = 0;

    std::mutex reply_mutex_;                    // pending_, shared with the filter
    std::map<std::uint32_t, Waiting> pending_;  // by serial
    std::shared_ptr<Deadlines> deadlines_;
};

}  // namespace corvane::media::platform
