#pragma once
// How every action reads its parameters, and the small texts they share. A reader
// answers with a value or nothing; what nothing means is each action's choice.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automations/records.hpp"

namespace corvane::automations::actions {

// params[key] as text: a string trimmed, a number in its JSON form, a boolean as
// "true"/"false", anything else empty; then its first `max_chars` characters.
std::string text(const nlohmann::json& params, std::string_view key, std::size_t max_chars);

// params[key] as a finite number: a JSON number, or a string like " 50 %" (trailing
// percent signs dropped).
std::optional<double> number(const nlohmann::json& params, std::string_view key);

// params[key] as a boolean: true/false, an integer (non-zero is true), or one of the
// words 1/on/yes/true and 0/no/off/false in any case.
std::optional<bool> boolean(const nlohmann::json& params, std::string_view key);

// An http(s) link of at most 2000 bytes without white space.
bool web_url(std::string_view s);

// The first `max_chars` characters followed by "…" when the text is longer.
std::string clip(std::string_view s, std::size_t max_chars);

// The last second a question of this action may wait: the action's expiry when it lies
// ahead (at most a day), else ten minutes.
std::int64_t deadline(const Incoming& incoming);

// The sentence for a question that was called off.
std::string cancel_words(std::string_view reason, std::string_view answered_on);

// The action's summary for the log: at most 300 characters and an ellipsis.
std::string describe(std::string_view type, const nlohmann::json& params);

}  // namespace corvane::automations::actions
