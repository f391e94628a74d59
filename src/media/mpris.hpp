#pragma once
// A small MPRIS client over GDBus. It keeps one private connection to the session bus for
// its whole life and opens a new one only after the old one closed (the bus went away, or
// a call found it dead). Every call waits at most `call_timeout`, so a player that never
// answers costs that much once, not GDBus's default 25 s. Calls block: use it from a
// blocking context. Safe to share between threads.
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

class Mpris {
public:
    explicit Mpris(std::chrono::milliseconds call_timeout = std::chrono::seconds(1));
    ~Mpris();
    Mpris(const Mpris&) = delete;
    Mpris& operator=(const Mpris&) = delete;

    // The players on the bus, ordered by their lower-cased bus names. Nothing when there
    // is no session bus or the listing failed. A player whose "Identity" cannot be read
    // is left out.
    std::optional<std::vector<Player>> players();

    // One property of the player's MPRIS object, unwrapped from its variant; nothing when
    // the call failed or timed out.
    Variant property(const std::string& bus_name, const char* interface, const char* name);

private:
    // The live connection (a new reference), connecting when there is none or it closed.
    GDBusConnection* connection();
    Variant call(const char* destination, const char* path, const char* interface, const char* method,
                 GVariant* args, const char* reply_type);

    std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace corvane::media::platform
