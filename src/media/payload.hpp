#pragma once
// The now-playing post and the decisions the media loop makes on each tick: when the
// current track is new, where its play-time anchor lies, and whether the post changed.
#include <cstdint>
#include <optional>
#include <string>

#include "core/media/track.hpp"
#include "media/lyrics.hpp"
#include "platform/json/json.hpp"

namespace corvane::media {

// The body of POST "/state/media".
struct MediaPayload {
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::string> art_url;
    std::optional<std::int64_t> duration_ms;
    std::optional<std::int64_t> started_at;  // Unix ms
    std::optional<std::int64_t> paused_at;   // Unix ms
    std::optional<Lyrics> lyrics;
    bool operator==(const MediaPayload&) const = default;
};

// At most this many lyrics lines are posted.
inline constexpr std::size_t kMaxLyricLines = 600;
// Position reports that wobble by up to this much leave the anchor where it is.
inline constexpr std::int64_t kAnchorSlackMs = 1500;

json::Ordered to_json(const MediaPayload& payload);

// Whether the payload differs from the one last posted enough to post again: any field
// but "started_at" differs, or "started_at" appears, disappears or moves by more than
// kAnchorSlackMs.
bool payload_changed(const MediaPayload& next, const std::optional<MediaPayload>& last);

struct Anchor;
// The same test for the payload that `track` and `anchor` would give, lyrics left out,
// without building it.
bool payload_changed(const Track& track, const Anchor& anchor, const MediaPayload& last);

// When the current track would have started had it played from 0 without pause, and when
// it was first seen paused.
struct Anchor {
    std::optional<std::int64_t> started_at;
    std::optional<std::int64_t> paused_at;
    bool operator==(const Anchor&) const = default;
};

// Moves the anchor for the track as read at `now`: jitter is ignored, a seek or a resume
// re-anchors, and a position changed while paused moves started_at.
void update_anchor(Anchor& anchor, bool playing, std::optional<std::int64_t> position_ms, std::int64_t now);

// The track of the previous tick, as far as the loop tells tracks apart.
struct Identity {
    std::string title;
    std::optional<std::string> artist;
    bool playing = false;
    bool operator==(const Identity&) const = default;
};

enum class Change {
    none,       // same track, same state
    playing,    // same track, played or paused
    new_track,  // another title or artist (or the first one)
};
Change compare(const std::optional<Identity>& last, const Track& track);

MediaPayload build_payload(const Track& track, const Anchor& anchor, const std::optional<Lyrics>& lyrics);

}  // namespace corvane::media
