#pragma once
// What the focused-window probe reads from KWin, without side effects.
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::automations::os {

// The script's report: trimmed, an optional "+" and decimal digits fitting 32 bits.
std::optional<std::uint32_t> parse_report(std::string_view text);

}  // namespace corvane::automations::os
