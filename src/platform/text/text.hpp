#pragma once
// Byte and character helpers shared by every module: percent-encoding, UTF-8 repair,
// trimming by Unicode White_Space, and counting or cutting in characters (Unicode
// scalar values, never bytes).
//
// Functions that walk characters accept any bytes: an invalid UTF-8 sequence counts as
// one character per maximal subpart, the same units utf8_lossy turns into U+FFFD.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::text {

// Every byte outside A-Z a-z 0-9 "-" "." "_" "~" becomes "%" and two upper-case hex
// digits: "a b/ü~" -> "a%20b%2F%C3%BC~". The one percent-encoder of the program.
std::string percent_encode(std::string_view bytes);

bool is_utf8(std::string_view bytes);

// Valid UTF-8 unchanged; each maximal subpart of an invalid sequence becomes U+FFFD
// (the Unicode-recommended practice, as Rust's from_utf8_lossy does).
std::string utf8_lossy(std::string_view bytes);

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Some character of `s` is white space.
bool has_white_space(std::string_view s);

// Full Unicode lower-casing, independent of the locale: "İ" becomes "i" with a combining
// dot, and "Σ" becomes "ς" at the end of a word and "σ" elsewhere. Bytes of an invalid
// sequence are copied unchanged.
std::string to_lower(std::string_view s);

// ASCII letter case only, for protocol words (schemes, header names, methods): every
// other byte compares and copies as it is.
char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool equals_ignoring_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix);

std::size_t count_chars(std::string_view s);

// The longest prefix of `s` holding at most `n` characters; never splits a character.
std::string_view first_chars(std::string_view s, std::size_t n);

// A whole number written in decimal: an optional "-", then one or more ASCII digits and
// nothing else, within the signed 64-bit range. Ids travel this way where a JSON number
// would lose digits on the page.
std::optional<std::int64_t> parse_int64(std::string_view s);

// The longest prefix of `s` holding at most `n` bytes that never splits a character.
std::string_view first_bytes(std::string_view s, std::size_t n);

}  // namespace corvane::text
