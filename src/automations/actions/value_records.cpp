/*
 * Decides which values a "get_values" request reads and reads them through the source functions it
 * is handed, without side effects of its own. value_names filters the requested names against the
 * known names and the configuration's switches. read_values then queries one source per name and
 * leaves out any that answers none. values_message turns the size of the resulting object into the
 * outcome's sentence.
 */
#include "automations/actions/value_records.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "automations/switches.hpp"

namespace corvane::automations::actions {
namespace {

// The cap counts only strings taken from "fields", before any filtering: of 25 strings the first
// 20 are kept, then the unknown or switched-off ones among them are dropped.
constexpr std::size_t max_names = 20;

}  // namespace

std::vector<std::string> value_names(const nlohmann::json& params, const Config& config) {
    std::vector<std::string> asked;
    auto fields = params.find("fields");
    if (fields != params.end() && fields->is_array()) {
        for (const auto& f : *fields) {
            // Entries that are not strings are skipped and do not count toward the cap.
            if (asked.size() == max_names) break;
            if (f.is_string()) asked.push_back(f.get<std::string>());
        }
    } else {
        // An absent "fields", or one that is an object or a string, asks for every known name.
        asked.assign(value_types.begin(), value_types.end());
    }
    // Applies to both branches. Duplicates survive: ["volume", "volume", "foo"] becomes ["volume",
    // "volume"], and read_values writes the "volume" key once.
    std::erase_if(asked, [&](const std::string& name) {
        return std::find(value_types.begin(), value_types.end(), name) == value_types.end() || !value_on(config, name);
    });
    return asked;
}

nlohmann::json read_values(const std::vector<std::string>& names, std::optional<std::int64_t> idle_secs,
                           const ValueSources& sources) {
    nlohmann::json values = nlohmann::json::object();
    std::optional<std::pair<bool, int>> battery;
    // Both battery names come from one pair, so the source is queried once and before the loop,
    // whichever of the two is asked for.
    if (std::find(names.begin(), names.end(), "battery") != names.end() ||
        std::find(names.begin(), names.end(), "charging") != names.end()) {
        battery = sources.battery();
    }
    for (const auto& name : names) {
        nlohmann::json value;
        if (name == "active_app") {
            if (auto app = sources.active_app()) value = *app;
        } else if (name == "idle_seconds") {
            if (idle_secs) value = *idle_secs;
        } else if (name == "volume") {
            if (auto v = sources.volume()) value = *v;
        } else if (name == "clipboard") {
            if (auto text = sources.clipboard()) value = *text;
        } else if (name == "name") {
            value = sources.host_name();
        } else if (name == "os") {
            value = "Linux";
        } else if (name == "battery") {
            if (battery) value = battery->second;
        } else if (name == "charging") {
            if (battery) value = battery->first;
        }
        // A null value means the source had nothing, so the key is left out and the object may end
        // up empty.
        if (!value.is_null()) values[name] = std::move(value);
    }
    return values;
}

std::string values_message(const nlohmann::json& values) {
    // Counts keys, so repeated names count once; an empty object gives "Read 0 values".
    return values.size() == 1 ? "Read 1 value" : fmt::format("Read {} values", values.size());
}

}  // namespace corvane::automations::actions
