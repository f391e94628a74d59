#pragma once
// The page's automations commands.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/app_state.hpp"
#include "platform/result.hpp"

namespace corvane::automations {

// One open question as the page sees it.
struct AskView {
    std::int64_t id = 0;
    std::string kind;
    std::optional<std::string> automation;
    std::string title;
    std::string message;
    std::vector<std::string> choices;
    nlohmann::ordered_json extra;  // object or null
    std::optional<std::int64_t> expires_at;
};
nlohmann::ordered_json to_json(const AskView& view);

// The switches. Each changes the configuration and saves it under its lock; after a
// good save the sync loop is woken, after a failed one the change stays in memory and
// the save's error is returned.
Status set_automations(AppState& state, bool enabled);
Status set_run_commands(AppState& state, CommandMode mode);
// "value:clipboard" is the clipboard-sharing switch; any other key is kept in the list
// of switched-off items while it is off.
Status set_automation_switch(AppState& state, const std::string& key, bool on);
Status forget_command(AppState& state, const std::string& command);

std::optional<AskView> ask_get(const AppState& state, std::int64_t id);

void ask_answer(std::int64_t id, std::optional<std::uint64_t> choice, std::optional<std::string> text,
                std::optional<double> number);

}  // namespace corvane::automations
