#pragma once
// Synced lyrics from the public LRCLIB service: the lookup and a process-wide cache of
// every successful answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/lyrics_records.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::media {

// The LRCLIB service's base address (the loop's settings can point it elsewhere).
inline constexpr std::string_view lyrics_service = "https://lrclib.net";

// The largest lookup reply read; a real synced-lyrics reply is a few KB.
inline constexpr std::size_t max_lyrics_reply_bytes = 1024 * 1024;

// "{base}/api/get?artist_name=..&track_name=..&album_name=..&duration=.."
std::string lyrics_lookup_url(std::string_view base, std::string_view artist, std::string_view title,
                              std::string_view album, std::int64_t seconds);

// The user agent of lookups: "Corvane Desktop (https://corvane.space)".
std::string lyrics_user_agent();

// The cached lyrics of the track, or a lookup at `base`. Nothing on any failure (not
// cached, so the next call asks again).
runtime::Task<std::optional<Lyrics>> fetch_lyrics(std::string artist, std::string title, std::string album,
                                                  std::int64_t seconds, std::string base = std::string(lyrics_service));

}  // namespace corvane::media
