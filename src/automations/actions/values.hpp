#pragma once
// The "get_values" action: reads the values the automation asks for (those switched on
// here) and returns them as output values. A value that cannot be read is left out; the
// action itself always succeeds.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automations/actions/runner.hpp"

namespace corvane::automations::actions {

runtime::Task<Outcome> get_values(const Job& job);

// The decisions and the reading, for tests.

// The names asked for: the strings of "fields" (at most 20, as sent), or all eight when
// "fields" is not an array; then only known names whose value is switched on.
std::vector<std::string> value_names(const nlohmann::json& params, const Config& config);

// Where the values come from; each answers none when its value is unknown.
struct ValueSources {
    std::function<std::optional<std::string>()> active_app;
    std::function<std::optional<std::int64_t>()> volume;  // 0 when muted
    std::function<std::optional<std::string>()> clipboard;
    std::function<std::string()> host_name;
    std::function<std::optional<std::pair<bool, int>>()> battery;  // (charging, percent)
};
// The desktop's values; the focused app through `active_app` (none when it is unset).
ValueSources desktop_sources(std::function<std::optional<std::string>()> active_app);

// Reads the named values (blocking). The battery is read once, first, when asked for.
nlohmann::json read_values(const std::vector<std::string>& names, std::optional<std::int64_t> idle_secs,
                           const ValueSources& sources);

std::string values_message(const nlohmann::json& values);

}  // namespace corvane::automations::actions
