#pragma once
// What "get_values" decides without side effects: the names asked for, and the values
// read from the sources it is given.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.hpp"

namespace corvane::automations::actions {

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

// Reads the named values (blocking). The battery is read once, first, when asked for.
nlohmann::json read_values(const std::vector<std::string>& names, std::optional<std::int64_t> idle_secs,
                           const ValueSources& sources);

std::string values_message(const nlohmann::json& values);

}  // namespace corvane::automations::actions
