#include "automations/commands.hpp"

#include <cmath>

#include "automations/automations.hpp"

namespace corvane::automations {

nlohmann::ordered_json to_json(const AskView& view) {
    nlohmann::ordered_json j;
    j["id"] = view.id;
    j["kind"] = view.kind;
    j["automation"] = view.automation ? nlohmann::ordered_json(*view.automation) : nullptr;
    j["title"] = view.title;
    j["message"] = view.message;
    j["choices"] = view.choices;
    j["extra"] = view.extra;
    j["expires_at"] = view.expires_at ? nlohmann::ordered_json(*view.expires_at) : nullptr;
    return j;
}

std::optional<AskView> ask_get(const AppState&, std::int64_t) {
    // Questions are asked by the automations engine; until it exists none is open.
    return std::nullopt;
}

void ask_answer(std::int64_t id, std::optional<std::uint64_t> choice, std::optional<std::string> text,
                std::optional<double> number) {
    Answer given{Answer::Dismissed{}};
    if (choice) given.value = Answer::Choice{*choice};
    else if (text) given.value = Answer::Text{std::move(*text)};
    else if (number && std::isfinite(*number)) given.value = Answer::Number{*number};
    answer(id, std::move(given));
}

}  // namespace corvane::automations
