#pragma once
// The desktop's media players read over MPRIS: one Session per usable player, in the
// order of their bus names.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/track.hpp"
#include "media/mpris.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::media {

// One player read on this tick.
struct Session {
    Track track;
    std::string key;   // the player key: "vlc", "spotify", "chromium" ...
    std::string name;  // the display name
    bool operator==(const Session&) const = default;
};

// The display name of a player: the fixed name of a well-known key, else its MPRIS
// identity when that is not empty, else the key itself.
std::string pretty_name(std::string_view key, std::string_view identity);

namespace platform {

// The player key of a bus name: the "org.mpris.MediaPlayer2." prefix removed (each
// repetition of it), cut before ".instance", lower-cased.
std::string app_key(std::string_view bus_name);

// One player's session from its org.mpris.MediaPlayer2.Player properties (an a{sv}, or
// null when they could not be read), or nothing when the player has nothing to share:
// the playerctld proxy, no properties, no "Metadata" dictionary, an empty title, a status
// other than "Playing" or "Paused".
std::optional<Session> read(const Player& player, GVariant* properties);

// Reads every player's session, tick after tick, over one MPRIS connection. A tick is
// one batch: the listing of the players together with the properties (one GetAll) of
// each player the previous tick listed. Players new to the listing are read in a second
// batch, with their "Identity", which is kept for as long as the player stays listed.
class SessionReader {
public:
    explicit SessionReader(std::chrono::milliseconds call_timeout = std::chrono::seconds(1));

    // Every player's session, in bus-name order. Never fails: no bus or a failed listing
    // gives an empty list; a player that cannot be read is left out.
    runtime::Task<std::vector<Session>> sessions();

private:
    Mpris bus_;
    std::vector<std::string> listed_;                // the names the last tick listed
    std::map<std::string, std::string> identities_;  // by bus name
};

}  // namespace platform
}  // namespace corvane::media
