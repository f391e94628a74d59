#pragma once
// Synced lyrics as read from outside, without side effects: the LRC reader and the
// LRCLIB reply, the timed lines they give, and the cache key of a track.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::media {

// One timed line: milliseconds from the start of the track, and its text.
struct LyricLine {
    std::int64_t ms = 0;
    std::string text;
    bool operator==(const LyricLine&) const = default;
};
using Lyrics = std::vector<LyricLine>;

// The cache key: artist and title lower-cased, and the duration in whole seconds. Kept as
// three fields, so no character inside a name can make two tracks share an entry.
struct LyricsKey {
    std::string artist;
    std::string title;
    std::int64_t seconds = 0;
    auto operator<=>(const LyricsKey&) const = default;
};
LyricsKey lyrics_key(std::string_view artist, std::string_view title, std::int64_t seconds);

// What one LRC text may produce, far above any real song (a few hundred lines, a handful
// of time tags on a repeated chorus line, a few KB of text), so that a hostile text costs
// no more than its own length: a line's tags past `tags_per_line` are skipped, and reading
// stops at the first timed line that would pass `lines` or `text_bytes` (the text of all
// timed lines together).
struct LrcLimits {
    std::size_t tags_per_line = 100;
    std::size_t lines = 10'000;
    std::size_t text_bytes = 256 * 1024;
};

// The LRC text as timed lines sorted by time (stable: equal times keep their order).
Lyrics parse_lrc(std::string_view lrc, const LrcLimits& limits = {});

// The lyrics of an LRCLIB reply body: its "syncedLyrics" parsed, or nothing when the
// body is not a valid reply or has no synced lyrics.
std::optional<Lyrics> read_lyrics_reply(std::string_view body);

}  // namespace corvane::media
