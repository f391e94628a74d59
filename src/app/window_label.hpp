#pragma once
// What a window's label says about it, read without side effects.
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::app {

// The question id of a window label "ask-{id}": an optional "+" or "-" and decimal
// digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> question_id(std::string_view label);

}  // namespace corvane::app
