#pragma once
// The page's automations commands.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_state.hpp"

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

std::optional<AskView> ask_get(const AppState& state, std::int64_t id);

void ask_answer(std::int64_t id, std::optional<std::uint64_t> choice, std::optional<std::string> text,
                std::optional<double> number);

}  // namespace corvane::automations
