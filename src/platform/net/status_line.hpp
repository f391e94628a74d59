#pragma once
// HTTP status codes as people read them.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::net {

// The standard reason phrase of `code` ("Not Found" for 404), or nothing for a code
// without one.
std::optional<std::string_view> reason_phrase(long code);

// "404 Not Found"; "{code} <unknown status code>" for codes without a standard phrase.
std::string status_line(long code);

}  // namespace corvane::net
