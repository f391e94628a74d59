#pragma once
// The action runner: the frame every automation action runs in. It copies the
// configuration, refuses a kind this build cannot run, applies the switches, then runs
// the kind's steps from the table (actions/table.cpp) and returns their Outcome. It never
// fails as such: every problem is an Outcome with ok false.
#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include "automations/automations.hpp"
#include "automations/outcome.hpp"
#include "automations/records.hpp"
#include "core/app_state.hpp"
#include "core/settings.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::automations::actions {

// What one kind's steps are given, theirs to keep: steps may wait for minutes (a question
// to the user) and hold nothing of their caller's.
struct Job {
    std::shared_ptr<Engine> engine;
    Incoming incoming;
    Config config;  // the copy the switches were tested on
    const nlohmann::json& params() const { return incoming.params; }
    const std::shared_ptr<AppState>& state() const { return engine->state(); }
};

// One kind's steps.
using Steps = runtime::Task<Outcome> (*)(Job job);

// The steps of a kind, or none when this build has none for it.
Steps steps_of(std::string_view kind);

// Runs one action; called only by its action task.
runtime::Task<Outcome> run(std::shared_ptr<Engine> engine, Incoming incoming);

// The outcome of a kind that this build cannot run.
Outcome unknown_kind(std::string_view kind);

}  // namespace corvane::automations::actions
