#pragma once
// One line on standard error with the module's prefix, e.g. "notifications: D-Bus: ...".
// Writes are whole lines so threads never interleave within one.
#include <fmt/format.h>

#include <string_view>

namespace corvane::log {

void line(std::string_view prefix, std::string_view message);

template <class... Args>
void error(std::string_view prefix, fmt::format_string<Args...> f, Args&&... args) {
    line(prefix, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace corvane::log
