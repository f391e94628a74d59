#pragma once
#include <string_view>

namespace corvane::send {

// Links the transfers open or send as links: "https://" or "http://", exactly in lower case.
inline bool web_link(std::string_view text) { return text.starts_with("https://") || text.starts_with("http://"); }

}  // namespace corvane::send
