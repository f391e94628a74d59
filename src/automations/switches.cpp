/*
 * Applies the user's switches and the installed tools to decide what automations may do. The
 * configuration's off list holds keys made of a kind prefix and a type, such as "action:speak" or
 * "trigger:idle", which holds() looks up. subscribed() also reads the trigger subscriptions in
 * EngineState under its read lock.
 */
#include "automations/switches.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvane::automations {
namespace {

bool holds(const std::vector<std::string>& list, std::string_view prefix, std::string_view type) {
    auto key = fmt::format("{}{}", prefix, type);
    return std::find(list.begin(), list.end(), key) != list.end();
}

template <std::size_t N>
bool any_installed(const std::array<std::string_view, N>& programs, HasTool has) {
    // has is called for each program in turn until one is found.
    return std::any_of(programs.begin(), programs.end(), [has](std::string_view p) { return has(p); });
}

constexpr std::array<std::string_view, 3> kSpeakers = {"spd-say", "espeak-ng", "espeak"};
constexpr std::array<std::string_view, 3> kMixers = {"wpctl", "pactl", "amixer"};

}  // namespace

bool is_action_type(std::string_view type) {
    return std::find(action_types.begin(), action_types.end(), type) != action_types.end();
}

bool is_trigger_type(std::string_view type) {
    return std::find(trigger_types.begin(), trigger_types.end(), type) != trigger_types.end();
}

std::optional<Need> action_needs(const Config& config, std::string_view type, HasTool has) {
    // The master switch answers first, so with automations off every action reports turned_off
    // before any tool is checked.
    if (!config.automations) return Need{"turned_off", "Turn on automations in the Corvane desktop app"};
    if (holds(config.automations_off, "action:", type)) {
        return Need{"turned_off", "It's switched off in the Corvane desktop app's Automations tab"};
    }
    if (type == "speak" && !any_installed(kSpeakers, has)) {
        return Need{"missing_tool", "Install speech-dispatcher or espeak-ng to let this computer speak"};
    }
    if (type == "set_volume" && !any_installed(kMixers, has)) {
        return Need{"missing_tool", "Install wpctl, pactl or amixer to change the volume"};
    }
    // Only CommandMode::off blocks here; every other mode passes.
    if (type == "run_command" && config.run_commands == CommandMode::off) {
        return Need{"turned_off", "Run commands is off in the desktop app (Automations tab)"};
    }
    return std::nullopt;
}

bool trigger_on(const Config& config, std::string_view type) {
    return config.automations && !holds(config.automations_off, "trigger:", type);
}

bool value_on(const Config& config, std::string_view name) {
    // The clipboard value follows share_clipboard instead of the off list, so a "value:clipboard"
    // entry has no effect.
    if (name == "clipboard") return config.automations && config.share_clipboard;
    return config.automations && !holds(config.automations_off, "value:", name);
}

std::optional<nlohmann::json> subscribed(AppState& state, const Config& config, std::string_view type) {
    // An empty access token means the user is signed out, so nothing counts as subscribed then.
    if (!trigger_on(config, type) || config.access_token.empty()) return std::nullopt;
    return state.automations.inner.with([&](const EngineState& inner) -> std::optional<nlohmann::json> {
        for (const auto& sub : inner.subs) {
            if (sub.type == type) return sub.params;
        }
        return std::nullopt;
    });
}

}  // namespace corvane::automations
