#pragma once
// The desktop's media players read over MPRIS: one Session per usable player, in the
// order of their bus names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/mpris.hpp"
#include "media/track.hpp"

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

// One player's session, or nothing when the player has nothing to share (stopped, no
// title, the playerctld proxy, or its metadata or status cannot be read).
std::optional<Session> read(Mpris& bus, const Player& player);

// Every player's session. Never fails: no bus or a failed listing gives an empty list.
std::vector<Session> sessions(Mpris& bus);

}  // namespace platform
}  // namespace corvane::media
