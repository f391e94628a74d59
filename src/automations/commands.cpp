#include "automations/commands.hpp"

#include <algorithm>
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

namespace {

template <class Change>
Status change_config(AppState& state, Change change) {
    Status saved = config::update(state, change);
    if (saved) state.automations.wake.fire();
    return saved;
}

void remove_all(std::vector<std::string>& list, const std::string& item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

Status set_automations(AppState& state, bool enabled) {
    return change_config(state, [&](Config& c) { c.automations = enabled; });
}

Status set_run_commands(AppState& state, CommandMode mode) {
    return change_config(state, [&](Config& c) { c.run_commands = mode; });
}

Status set_automation_switch(AppState& state, const std::string& key, bool on) {
    return change_config(state, [&](Config& c) {
        if (key == "value:clipboard") {
            c.share_clipboard = on;
            return;
        }
        remove_all(c.automations_off, key);
        if (!on) c.automations_off.push_back(key);
    });
}

Status forget_command(AppState& state, const std::string& command) {
    return change_config(state, [&](Config& c) { remove_all(c.approved_commands, command); });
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
