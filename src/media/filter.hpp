#pragma once
// The player filter: which players may be shared, the one track picked on each tick, the
// players remembered for the page, and the page's two filter commands.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/app_state.hpp"
#include "media/players.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace corvane::media {

// The track to share: among the sessions the filter lets through (in bus-name order),
// the first playing one, else the first one; nothing when the filter lets none through.
std::optional<Track> pick(const std::vector<Session>& sessions, FilterMode mode, const std::vector<std::string>& apps);
// The same pick as the session's place in the list.
std::optional<std::size_t> pick_index(const std::vector<Session>& sessions, FilterMode mode,
                                      const std::vector<std::string>& apps);

// The remembered players are cut to the newest this many.
inline constexpr std::size_t kSeenLimit = 40;

// Appends each session whose key `seen` does not hold yet, then keeps only the newest
// kSeenLimit entries. Returns whether anything was appended.
bool remember(std::vector<SeenApp>& seen, const std::vector<Session>& sessions);

// The players of one tick as the page sees them.
std::vector<LivePlayer> live_players(const std::vector<Session>& sessions);

// The filter list as the page sent it, cleaned: each entry trimmed and lower-cased,
// empty entries dropped, an entry equal to the one before it dropped.
std::vector<std::string> clean_apps(const std::vector<std::string>& apps);

// One player the page can offer for the filter list.
struct MediaAppDto {
    std::string key;
    std::string name;
    bool live = false;     // seen on the last tick
    bool playing = false;  // playing on the last tick
    bool operator==(const MediaAppDto&) const = default;
};

struct MediaFilterDto {
    FilterMode mode = FilterMode::all;
    std::vector<std::string> apps;
    std::vector<MediaAppDto> known;
    bool operator==(const MediaFilterDto&) const = default;
};

// The known list: the live players, then the remembered ones, then the listed keys, each
// key once, in its first place.
std::vector<MediaAppDto> known_players(const std::vector<LivePlayer>& live, const std::vector<SeenApp>& seen,
                                       const std::vector<std::string>& apps);

json::Ordered to_json(const MediaAppDto& app);
json::Ordered to_json(const MediaFilterDto& filter);

// Records the players of this tick: the live list always, new keys in `seen_apps` (the
// file is written only when a key was added; a failed save is ignored).
void remember_apps(AppState& state, const std::vector<Session>& sessions);

// Command `media_filter`.
MediaFilterDto media_filter(AppState& state);

// Command `set_media_filter`: stores the mode and the cleaned list and hands them to the
// settings writer; the command answers with the save's result. On a failed save the
// change stays in memory.
config::Saving set_media_filter(AppState& state, FilterMode mode, std::vector<std::string> apps);

}  // namespace corvane::media
