#pragma once
// A trigger event as the watcher hands it to the automations: the kind, its data (a JSON
// object) and whether it states the current state after a subscription load (`initial`)
// rather than something that just happened.
#include <nlohmann/json.hpp>
#include <string>

namespace corvane::automations::watch {

struct Event {
    std::string kind;
    nlohmann::json data;
    bool initial = false;
    bool operator==(const Event&) const = default;
};

}  // namespace corvane::automations::watch
