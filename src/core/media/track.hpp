#pragma once
// Plain data that AppState stores on behalf of the media subsystem. It lives in core/ so
// that core needs no subsystem header, and in a folder and namespace named after its
// owner: the type is the media loop's, core only holds it.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::media {

// The track being shared, as the status command and the media posts show it.
struct Track {
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::string> art_url;
    std::optional<std::int64_t> duration_ms;
    std::optional<std::int64_t> position_ms;
    bool playing = false;
    std::string app;  // the player's display name

    bool operator==(const Track&) const = default;
};

}  // namespace corvane::media
