#pragma once
// Strict JSON for everything that comes from outside (files, the service, the page) and
// the two writers.
//
// Reading is strict where nlohmann's own `parse` is lenient: a byte-order mark, a key
// given twice in one object, whitespace other than space/tab/LF/CR, and anything after
// the top-level value are errors. Strings must be valid UTF-8.
//
// Typed readers turn a value into a C++ value or a short description of the fault;
// field readers put the key in front of that description, so callers can wrap it into
// their own sentence ("argument X of command Y: ...").
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace corvane::json {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// Deeper nesting than this is refused: a value this deep cannot come from anything we
// talk to, and copying or printing one recurses once per level.
inline constexpr std::size_t max_depth = 512;

// Parses a whole text. Errors read like "line 1, column 3: syntax error ..." or
// "duplicate key \"save_dir\"".
Result<Json> parse(std::string_view text);

// "null", "a boolean", "an integer", "a number", "a string", "an array", "an object".
std::string_view kind(const Json& value);

// Typed readers of one value. The supported T:
//   bool           only true or false
//   std::int64_t   only a JSON integer in range (a large unsigned one too, when it fits)
//   std::uint64_t  only a non-negative JSON integer in range
//   double         any JSON number
//   std::string    only a string
//   std::vector<std::string>  only an array of strings
// Errors read like "expected a boolean, found a string".
template <class T>
Result<T> read(const Json& value);
template <>
Result<bool> read<bool>(const Json&);
template <>
Result<std::int64_t> read<std::int64_t>(const Json&);
template <>
Result<std::uint64_t> read<std::uint64_t>(const Json&);
template <>
Result<double> read<double>(const Json&);
template <>
Result<std::string> read<std::string>(const Json&);
template <>
Result<std::vector<std::string>> read<std::vector<std::string>>(const Json&);

// The member `key` of an object, read as T. A missing member, or a value that is not
// an object, is an error; errors name the key: "\"enabled\": expected a boolean, found
// a string", "missing key \"text\"".
template <class T>
Result<T> field(const Json& object, std::string_view key);

// Like field, but a missing member and null both give nullopt (the only places null
// is allowed).
template <class T>
Result<std::optional<T>> optional_field(const Json& object, std::string_view key);

// "\"key\": " followed by the description; for callers that read values of their own.
std::string about_key(std::string_view key, std::string_view description);

// The configuration file's layout: two-space indent, "key": value, [] for an empty
// array, no final newline. Control characters are escaped with lower-case hex, "/" and
// non-ASCII are written as they are. Invalid UTF-8 in a string never throws: each
// invalid sequence is written as U+FFFD.
std::string pretty(const Ordered& value);
std::string pretty(const Json& value);

// One line, no spaces (replies to the page, request bodies). Same escaping as pretty.
std::string compact(const Ordered& value);
std::string compact(const Json& value);

// An optional value as JSON: the value, or null when absent.
template <class T>
Ordered or_null(const std::optional<T>& value) {
    return value ? Ordered(*value) : Ordered(nullptr);
}

}  // namespace corvane::json
