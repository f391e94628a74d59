/*
 * Builds the capabilities document from the configuration, the watcher's probe flags and the
 * installed applications. Every action type is listed, with a hint and a need where action_needs
 * reports one. Triggers the desktop cannot serve are left out, and switched-off ones are marked
 * "turned_off". Application choices are capped, and those for app triggers are deduplicated. Only
 * switched-on values appear. capabilities gathers the live inputs for capabilities_document.
 */
#include "automations/capabilities.hpp"

#include <set>

#include "core/endpoints.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations {
namespace {

// Choice labels are application names cut to their first 80 characters.
constexpr std::size_t kLabelChars = 80;

// A trigger with no probe of its own here, such as "app_started", counts as served.
bool served(std::string_view trigger, const Probes& probes) {
    if (trigger == "idle" || trigger == "active") return probes.idle_ok;
    if (trigger == "screen") return probes.screen_ok;
    if (trigger == "battery_level" || trigger == "charging") return probes.has_battery;
    return true;
}

nlohmann::json choice(const std::string& label, const std::string& value) {
    return nlohmann::json{{"label", label}, {"value", value}};
}

}  // namespace

nlohmann::json capabilities_document(const Config& config, const Probes& probes,
                                     const std::vector<os::InstalledApp>& apps, HasTool has) {
    nlohmann::json actions = nlohmann::json::array();
    for (auto type : action_types) {
        if (auto need = action_needs(config, type, has)) {
            actions.push_back({{"hint", need->hint}, {"needs", need->needs}, {"type", type}});
        } else {
            actions.push_back({{"type", type}});
        }
    }

    nlohmann::json triggers = nlohmann::json::array();
    for (auto type : trigger_types) {
        // An unserved trigger is left out of the list entirely, while a switched-off one stays
        // listed with its need.
        if (!served(type, probes)) continue;
        if (trigger_on(config, type)) {
            triggers.push_back({{"type", type}});
        } else {
            triggers.push_back({{"hint", "It's switched off in the Corvane desktop app's Automations tab"},
                                {"needs", "turned_off"},
                                {"type", type}});
        }
    }

    nlohmann::json open_choices = nlohmann::json::array();
    nlohmann::json app_choices = nlohmann::json::array();
    std::set<std::string> keys;
    for (const auto& app : apps) {
        const std::string label(text::first_chars(app.name, kLabelChars));
        // open_app choices use the label as their value and are not deduplicated, so two
        // same-named apps give two equal choices.
        if (open_choices.size() < max_choices) open_choices.push_back(choice(label, label));
        if (app_choices.size() < max_choices) {
            // An app without an exec key falls back to its name. Choices are deduplicated on
            // os::norm of that value, so the first app wins: two entries whose keys normalize
            // alike give one choice.
            const std::string& value = app.exec_key.empty() ? app.name : app.exec_key;
            if (keys.insert(os::norm(value)).second) app_choices.push_back(choice(label, value));
        }
    }

    nlohmann::json values = nlohmann::json::array();
    for (auto name : value_types) {
        if (value_on(config, name)) values.push_back(name);
    }

    nlohmann::json doc = nlohmann::json::object();
    doc["actions"] = std::move(actions);
    doc["app"] = "desktop";
    // Both app triggers offer the same list of choices.
    doc["choices"] = {{"app_closed", app_choices}, {"app_started", app_choices}, {"open_app", std::move(open_choices)}};
    doc["os"] = "linux";
    doc["protocol"] = 1;
    doc["triggers"] = std::move(triggers);
    doc["values"] = std::move(values);
    doc["version"] = std::string(endpoints::version);
    return doc;
}

nlohmann::json capabilities(AppState& state, const Config& config) {
    const Probes probes = probes_of(state);
    // Blocks while reading the installed applications.
    return capabilities_document(config, probes, os::installed_apps());
}

}  // namespace corvane::automations
