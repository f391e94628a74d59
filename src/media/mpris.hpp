#pragma once
// A small MPRIS client over GDBus. It keeps one private connection to the session bus for
// its whole life and opens a new one only after the old one closed (the bus went away, or
// a call found it dead). Calls go out together and are awaited together, each waiting at
// most `call_timeout`: a player that never answers costs that much once per batch, not
// GDBus's default 25 s per call. Calls block the calling thread: use it from a blocking
// context. Safe to share between threads.
#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// One property read: Get(interface, name), or GetAll(interface) when name is empty.
struct PropertyRead {
    std::string bus_name;
    const char* interface = kPlayerInterface;
    const char* name = nullptr;
};

class Mpris {
public:
    explicit Mpris(std::chrono::milliseconds call_timeout = std::chrono::seconds(1));
    ~Mpris();
    Mpris(const Mpris&) = delete;
    Mpris& operator=(const Mpris&) = delete;

    // The MPRIS bus names, ordered by their lower-cased forms. Nothing when there is no
    // session bus or the listing failed.
    std::optional<std::vector<std::string>> names();

    // The players with their "Identity"; a player whose identity cannot be read is left
    // out. Nothing when there is no session bus or the listing failed.
    std::optional<std::vector<Player>> players();

    // The reads, sent together; one answer per read, in order: the value (unwrapped from
    // its variant) for Get, the a{sv} for GetAll, or null when that read failed.
    std::vector<Variant> read(const std::vector<PropertyRead>& reads);

private:
    struct Call;
    // The live connection (a new reference), connecting when there is none or it closed.
    GDBusConnection* connection();
    std::vector<Variant> call_all(std::vector<Call>& calls);

    std::chrono::milliseconds timeout_;
    std::mutex connection_mutex_;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace corvane::media::platform
