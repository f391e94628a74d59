/*
 * Decides which player sessions pass the user's allow or deny list, which single track is shared,
 * and which players the settings page offers. pick_index walks the sessions once and pick turns
 * its index into a track. remember and live_players record each tick's players, and remember_apps
 * stores them in AppState's live list and in the config's seen_apps. known_players merges those
 * two lists with the stored filter list into the page's rows, which the to_json overloads
 * serialize. media_filter and set_media_filter read and change the stored mode and list.
 */
#include "media/filter.hpp"

#include <algorithm>

#include "platform/text/text.hpp"

namespace corvane::media {
namespace {

// An exact, case-sensitive comparison of the whole key.
bool listed(const std::vector<std::string>& apps, const std::string& key) {
    return std::find(apps.begin(), apps.end(), key) != apps.end();
}

bool allowed(const Session& s, FilterMode mode, const std::vector<std::string>& apps) {
    switch (mode) {
        case FilterMode::all:
            return true;
        case FilterMode::allow:
            return listed(apps, s.key);
        case FilterMode::deny:
            return !listed(apps, s.key);
    }
    // Reached only with a value outside the three enumerators; such a mode lets no session
    // through.
    return false;
}

}  // namespace

std::optional<std::size_t> pick_index(const std::vector<Session>& sessions, FilterMode mode,
                                      const std::vector<std::string>& apps) {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (!allowed(sessions[i], mode, apps)) continue;
        // A playing session returns at once; otherwise the first allowed one is kept as the
        // fallback. For example, allowed sessions [paused A, playing B, paused C] give 1.
        if (sessions[i].track.playing) return i;
        if (!first) first = i;
    }
    return first;
}

std::optional<Track> pick(const std::vector<Session>& sessions, FilterMode mode, const std::vector<std::string>& apps) {
    auto picked = pick_index(sessions, mode, apps);
    if (!picked) return std::nullopt;
    return sessions[*picked].track;
}

bool remember(std::vector<SeenApp>& seen, const std::vector<Session>& sessions) {
    bool added = false;
    for (const auto& s : sessions) {
        const bool known = std::any_of(seen.begin(), seen.end(), [&](const SeenApp& a) { return a.key == s.key; });
        if (known) continue;
        seen.push_back(SeenApp{s.key, s.name});
        added = true;
    }
    // Drops the oldest entries from the front: 38 seen plus 5 new keys make 43, of which the last
    // 40 are kept.
    if (seen.size() > kSeenLimit) seen.erase(seen.begin(), seen.end() - kSeenLimit);
    return added;
}

std::vector<LivePlayer> live_players(const std::vector<Session>& sessions) {
    std::vector<LivePlayer> live;
    live.reserve(sessions.size());
    for (const auto& s : sessions) live.push_back(LivePlayer{s.key, s.name, s.track.playing});
    return live;
}

std::vector<std::string> clean_apps(const std::vector<std::string>& apps) {
    std::vector<std::string> out;
    for (const auto& app : apps) {
        std::string key = text::to_lower(text::trim(app));
        if (key.empty()) continue;
        // Only a repeat of the entry just before is dropped: [" Spotify", "spotify", "vlc",
        // "Spotify"] gives ["spotify", "vlc", "spotify"].
        if (!out.empty() && out.back() == key) continue;
        out.push_back(std::move(key));
    }
    return out;
}

std::vector<MediaAppDto> known_players(const std::vector<LivePlayer>& live, const std::vector<SeenApp>& seen,
                                       const std::vector<std::string>& apps) {
    std::vector<MediaAppDto> known;
    // Keeps only the first row for a key, so a live player's row wins over the remembered or
    // listed row of the same key.
    auto add = [&](const std::string& key, std::string name, bool is_live, bool playing) {
        const bool there = std::any_of(known.begin(), known.end(), [&](const MediaAppDto& a) { return a.key == key; });
        if (!there) known.push_back(MediaAppDto{key, std::move(name), is_live, playing});
    };
    for (const auto& p : live) add(p.key, p.name, true, p.playing);
    for (const auto& a : seen) add(a.key, a.name, false, false);
    for (const auto& key : apps) add(key, pretty_name(key, key), false, false);
    return known;
}

json::Ordered to_json(const MediaAppDto& app) {
    json::Ordered out = json::Ordered::object();
    out["key"] = app.key;
    out["name"] = app.name;
    out["live"] = app.live;
    out["playing"] = app.playing;
    return out;
}

json::Ordered to_json(const MediaFilterDto& filter) {
    json::Ordered out = json::Ordered::object();
    out["mode"] = std::string(config::name(filter.mode));
    out["apps"] = filter.apps;
    out["known"] = json::Ordered::array();
    for (const auto& app : filter.known) out["known"].push_back(to_json(app));
    return out;
}

void remember_apps(AppState& state, const std::vector<Session>& sessions) {
    // Four times a second, mostly the same players: the list is replaced only when it differs.
    state.live_players.update([&](std::vector<LivePlayer>& live) {
        // The four-iterator std::equal also compares lengths, so a player that appears or leaves
        // counts as a change.
        const bool same = std::equal(live.begin(), live.end(), sessions.begin(), sessions.end(),
                                     [](const LivePlayer& l, const media::Session& s) {
                                         return l.key == s.key && l.name == s.name && l.playing == s.track.playing;
                                     });
        if (!same) live = media::live_players(sessions);
    });
    // With no sessions there is nothing to add to seen_apps, so the config is not touched.
    if (sessions.empty()) return;
    // A failed save keeps the new entries in memory; the next save writes them.
    (void)config::update(state, [&](Config& stored) { return media::remember(stored.seen_apps, sessions); });
}

MediaFilterDto media_filter(AppState& state) {
    // The two copies are taken under two separate locks, so the live list and the config need not
    // come from the same instant.
    const Config config = state.config.copy();
    const auto live = state.live_players.copy();
    return MediaFilterDto{config.media_mode, config.media_apps,
                          media::known_players(live, config.seen_apps, config.media_apps)};
}

config::Saving set_media_filter(AppState& state, FilterMode mode, std::vector<std::string> apps) {
    // Cleaning happens before config::update, so the config lock is held only for the two
    // assignments.
    auto cleaned = media::clean_apps(apps);
    return config::update(state, [&](Config& stored) {
        stored.media_mode = mode;
        stored.media_apps = std::move(cleaned);
    });
}

}  // namespace corvane::media
