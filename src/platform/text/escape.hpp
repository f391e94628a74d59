#pragma once
// Showing a text so that a reader sees exactly what it holds.
#include <string>
#include <string_view>

namespace corvane::text {

// The text with everything that does not show as itself made visible: line feed, carriage
// return and tab become "\n", "\r" and "\t"; other control characters, format characters
// (bidirectional controls, zero-width characters), white space other than the plain
// space, line and paragraph separators, default-ignorable, private-use and unassigned code
// points become "\u{XXXX}"; invalid bytes become U+FFFD. A typed backslash is shown
// doubled ("\\") when anything is escaped or when it stands before "n", "r", "t", "u" or
// another backslash, so that no two texts look the same; otherwise it and everything else
// is unchanged.
std::string escape_hidden(std::string_view s);

}  // namespace corvane::text
