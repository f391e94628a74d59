#include "app/window_label.hpp"

#include "platform/text/text.hpp"

namespace corvane::app {

std::optional<std::int64_t> question_id(std::string_view label) {
    constexpr std::string_view prefix = "ask-";
    if (!label.starts_with(prefix)) return std::nullopt;
    std::string_view rest = label.substr(prefix.size());
    // A label may also carry a "+", which may not be followed by another sign.
    if (rest.starts_with('+')) {
        rest.remove_prefix(1);
        if (rest.starts_with('-')) return std::nullopt;
    }
    return text::parse_int64(rest);
}

}  // namespace corvane::app
