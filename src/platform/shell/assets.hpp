#pragma once
// The page's files and the default window icon, embedded at build time.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace corvane::shell::assets {

using Bytes = std::span<const unsigned char>;

// The bytes of the page file at `path` ("/index.html", "/assets/..."), or none.
std::optional<Bytes> find(std::string_view path);

// The PNG of the default window icon (32 by 32).
Bytes window_icon_png();

namespace detail {
struct File {
    std::string_view path;
    Bytes bytes;
};
extern const File page_files[];
extern const std::size_t page_file_count;
extern const Bytes window_icon;
}  // namespace detail

}  // namespace corvane::shell::assets
