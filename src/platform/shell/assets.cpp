/*
 * Serves embedded bytes: a linear scan of the build-time file table for an exact path match, and
 * the window icon as stored.
 */
#include "platform/shell/assets.hpp"

namespace corvane::shell::assets {

std::optional<Bytes> find(std::string_view path) {
    for (std::size_t i = 0; i < detail::page_file_count; ++i) {
        if (detail::page_files[i].path == path) return detail::page_files[i].bytes;
    }
    return std::nullopt;
}

Bytes window_icon_png() { return detail::window_icon; }

}  // namespace corvane::shell::assets
