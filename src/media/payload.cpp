/*
 * Builds, compares and serialises the payload that describes the playing track. update_anchor
 * turns position reports into wall-clock started_at and paused_at anchors and ignores jitter up to
 * kAnchorSlackMs. build_payload joins Track, Anchor and lyrics. The payload_changed overloads
 * decide whether a new payload differs from the last one sent, with started_at shifts inside the
 * slack not counting.
 */
#include "media/payload.hpp"

#include <cstdlib>

namespace corvane::media {
json::Ordered to_json(const MediaPayload& p) {
    json::Ordered out = json::Ordered::object();
    out["title"] = p.title;
    out["artist"] = json::or_null(p.artist);
    out["album"] = json::or_null(p.album);
    out["art_url"] = json::or_null(p.art_url);
    out["duration_ms"] = json::or_null(p.duration_ms);
    out["started_at"] = json::or_null(p.started_at);
    out["paused_at"] = json::or_null(p.paused_at);
    // No current lyric line is ever sent; it is always null.
    out["current_lyric"] = nullptr;
    if (p.lyrics) {
        json::Ordered lines = json::Ordered::array();
        for (const auto& line : *p.lyrics) {
            json::Ordered l = json::Ordered::object();
            l["t"] = line.ms;
            l["text"] = line.text;
            lines.push_back(std::move(l));
        }
        out["lyrics"] = std::move(lines);
    } else {
        out["lyrics"] = nullptr;
    }
    out["source"] = "desktop";
    return out;
}

namespace {

bool started_moved(const std::optional<std::int64_t>& next, const std::optional<std::int64_t>& last) {
    // A start appearing or disappearing counts as a change; two absent starts do not.
    if (next.has_value() != last.has_value()) return true;
    return next && std::llabs(*next - *last) > kAnchorSlackMs;
}

}  // namespace

bool payload_changed(const MediaPayload& next, const std::optional<MediaPayload>& last) {
    if (!last) return true;
    if (next.title != last->title || next.artist != last->artist || next.album != last->album ||
        next.art_url != last->art_url || next.duration_ms != last->duration_ms || next.paused_at != last->paused_at ||
        next.lyrics != last->lyrics) {
        return true;
    }
    return started_moved(next.started_at, last->started_at);
}

// Checks a track and anchor against the last payload without building one; lyrics are not compared
// here.
bool payload_changed(const Track& track, const Anchor& anchor, const MediaPayload& last) {
    if (track.title != last.title || track.artist != last.artist || track.album != last.album ||
        track.art_url != last.art_url || track.duration_ms != last.duration_ms || anchor.paused_at != last.paused_at) {
        return true;
    }
    return started_moved(anchor.started_at, last.started_at);
}

void update_anchor(Anchor& anchor, bool playing, std::optional<std::int64_t> position_ms, std::int64_t now) {
    // A missing position counts as 0.
    const std::int64_t pos = position_ms.value_or(0);
    if (playing) {
        // With now 10000 and pos 4000, start is 6000. An earlier start within the slack is kept,
        // so report jitter does not move it.
        const std::int64_t start = now - pos;
        const bool keep =
            anchor.started_at && !anchor.paused_at && std::llabs(start - *anchor.started_at) <= kAnchorSlackMs;
        if (!keep) anchor.started_at = start;
        anchor.paused_at.reset();
        return;
    }
    // The first paused report fixes paused_at; later paused reports leave it alone.
    if (!anchor.paused_at) {
        anchor.paused_at = now;
        if (!anchor.started_at) anchor.started_at = now - pos;
    }
    // Realigns the start so that start + pos equals the pause: paused_at 10000 with pos 3000 gives
    // started_at 7000.
    if (anchor.started_at && std::llabs(*anchor.paused_at - (*anchor.started_at + pos)) > kAnchorSlackMs) {
        anchor.started_at = *anchor.paused_at - pos;
    }
}

Change compare(const std::optional<Identity>& last, const Track& track) {
    // A change of album alone is not a new track.
    if (!last || last->title != track.title || last->artist != track.artist) return Change::new_track;
    return last->playing == track.playing ? Change::none : Change::playing;
}

MediaPayload build_payload(const Track& track, const Anchor& anchor, const std::optional<Lyrics>& lyrics) {
    MediaPayload p{track.title,       track.artist,      track.album,      track.art_url,
                   track.duration_ms, anchor.started_at, anchor.paused_at, std::nullopt};
    if (lyrics) {
        // Longer lyrics are cut to their first kMaxLyricLines lines.
        const auto n = std::min(lyrics->size(), kMaxLyricLines);
        p.lyrics.emplace(lyrics->begin(), lyrics->begin() + static_cast<std::ptrdiff_t>(n));
    }
    return p;
}

}  // namespace corvane::media
