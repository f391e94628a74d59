#include "notify/app_icon.hpp"

#include <cstddef>

namespace corvane::notify {
namespace detail {
// Generated at build time from icons/128x128.png.
extern const unsigned char app_icon[];
extern const std::size_t app_icon_size;
}  // namespace detail

std::string_view app_icon_png() { return {reinterpret_cast<const char*>(detail::app_icon), detail::app_icon_size}; }

}  // namespace corvane::notify
