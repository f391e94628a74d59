#pragma once
// What this computer offers and what the user switched off: the fixed tables of action,
// trigger and value types, and the rules that decide whether an action may run, a
// trigger is reported or a value is read. Every rule takes a configuration copy made by
// its caller.
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/settings.hpp"
#include "platform/desktop/tools.hpp"

namespace corvane::automations {

inline constexpr std::array<std::string_view, 14> action_types = {
    "notify", "open_url", "open_app", "media",    "set_volume", "clipboard",  "lock_screen",
    "speak",  "ring",     "ask",      "ask_text", "ask_number", "get_values", "run_command"};
inline constexpr std::array<std::string_view, 8> trigger_types = {
    "startup", "app_started", "app_closed", "idle", "active", "screen", "battery_level", "charging"};
inline constexpr std::array<std::string_view, 8> value_types = {"active_app", "idle_seconds", "volume",  "clipboard",
                                                                "name",       "os",           "battery", "charging"};

bool is_action_type(std::string_view type);
bool is_trigger_type(std::string_view type);

// Why an action cannot run here: a reason word ("turned_off", "missing_tool") and the
// sentence shown to the user.
struct Need {
    std::string needs;
    std::string hint;
    bool operator==(const Need&) const = default;
};

// Whether a program lies in a folder of PATH (desktop::has; tests pass their own).
using HasTool = bool (*)(std::string_view program);

// None when the action may run, else why not. The master switch and the action's own
// switch come first, then the tools it needs, then the run-command mode.
std::optional<Need> action_needs(const Config& config, std::string_view type, HasTool has = desktop::has);
bool trigger_on(const Config& config, std::string_view type);
bool value_on(const Config& config, std::string_view name);

// The parameters of the first subscription of that trigger, or none when it is not
// subscribed, is switched off, or the user is signed out.
std::optional<nlohmann::json> subscribed(AppState& state, const Config& config, std::string_view type);

}  // namespace corvane::automations
