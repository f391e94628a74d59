/*
 * Fetches lyrics from the lyrics service and keeps each parsed reply in a process-wide,
 * mutex-guarded cache, so replaying a track needs no request.
 */
#include "media/lyrics.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>

#include "core/endpoints.hpp"
#include "platform/net/http.hpp"
#include "platform/text/text.hpp"

namespace corvane::media {
namespace {

std::mutex cache_mutex;
std::map<LyricsKey, Lyrics> cache;  // only grows; lives until exit

}  // namespace

std::string lyrics_lookup_url(std::string_view base, std::string_view artist, std::string_view title,
                              std::string_view album, std::int64_t seconds) {
    return fmt::format("{}/api/get?artist_name={}&track_name={}&album_name={}&duration={}", base,
                       text::percent_encode(artist), text::percent_encode(title), text::percent_encode(album), seconds);
}

std::string lyrics_user_agent() { return fmt::format("{} ({})", endpoints::product_name, endpoints::web_site); }

runtime::Task<std::optional<Lyrics>> fetch_lyrics(std::string artist, std::string title, std::string album,
                                                  std::int64_t seconds, std::string base) {
    // The key leaves out the album, so the same artist, title and length on two albums share one
    // entry.
    LyricsKey key = lyrics_key(artist, title, seconds);
    {
        // The scoped lock is released before the request's co_await.
        std::lock_guard lock(cache_mutex);
        if (auto it = cache.find(key); it != cache.end()) co_return it->second;
    }
    // No time-out of its own: the client's stall guard ends a lookup that stops moving.
    net::Request request;
    request.url = lyrics_lookup_url(base, artist, title, album, seconds);
    request.user_agent = lyrics_user_agent();
    request.max_body = max_lyrics_reply_bytes;
    auto outcome = co_await net::fetch(std::move(request));
    // A failed request, a non-success status or an unreadable reply caches nothing, so a later
    // lookup tries again.
    if (!outcome.ok()) co_return std::nullopt;
    const auto& response = outcome.response();
    if (!response.ok()) co_return std::nullopt;
    auto lyrics = read_lyrics_reply(response.body);
    if (!lyrics) co_return std::nullopt;
    {
        std::lock_guard lock(cache_mutex);
        cache.insert_or_assign(std::move(key), *lyrics);
    }
    co_return lyrics;
}

}  // namespace corvane::media
