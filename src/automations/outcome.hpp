#pragma once
// The result of one automation action: a sentence for the user of the other device,
// the output values, and whether it did what was asked. An action never fails any other
// way.
#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace corvane::automations {

struct Outcome {
    std::string message;
    nlohmann::json outputs;  // null for none
    bool ok = false;
    bool settled = false;  // called off elsewhere: no result is posted

    static Outcome success(std::string message) { return Outcome{std::move(message), nullptr, true, false}; }
    static Outcome fail(std::string message) { return Outcome{std::move(message), nullptr, false, false}; }
    static Outcome with(Outcome outcome, nlohmann::json outputs) {
        outcome.outputs = std::move(outputs);
        return outcome;
    }
};

}  // namespace corvane::automations
