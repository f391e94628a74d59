/*
 * Turns the KWin script's text report into a process id, accepting only an optional "+" and
 * decimal digits whose value fits in 32 bits.
 */
#include "automations/os/active_window_records.hpp"

#include "platform/text/text.hpp"

namespace corvane::automations::os {

std::optional<std::uint32_t> parse_report(std::string_view text) {
    std::string_view s = text::trim(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // Ten digits at most keep the uint64 accumulator from overflowing (9999999999 still fits), and
    // the range check after the loop then rejects anything above 4294967295.
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace corvane::automations::os
