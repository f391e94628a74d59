#pragma once
// Actions in and results out. handle() takes an action message in once per id and
// starts its task: the task skips an action that was called off, refuses an expired
// one, otherwise runs it, logs it and posts the result, retrying until the action's
// expiry plus 120 s (900 s after the result was due without an expiry). cancel()
// remembers a called-off id and answers the question its action waits on.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "automations/automations.hpp"
#include "automations/outcome.hpp"
#include "automations/records.hpp"
#include "core/app_state.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::automations {

inline constexpr std::size_t max_remembered_ids = 300;

struct ResultTimes {
    std::chrono::seconds backoff_start{3};
    std::chrono::seconds backoff_max{60};
    std::int64_t grace = 120;           // seconds after the action's expiry
    std::int64_t without_expiry = 900;  // seconds after the result was due
    // Waits between attempts and the clock of the deadline: a test runs them in virtual
    // time.
    std::function<runtime::Task<void>(std::chrono::seconds)> sleep = [](std::chrono::seconds d) {
        return runtime::sleep(d);
    };
    std::function<std::int64_t()> clock = now;
};

// Takes an action message in and starts its task (at most one per id); the task holds
// the engine.
void handle(std::shared_ptr<Engine> engine, nlohmann::json item, ResultTimes times = {});

// A cancel message: remembers the called-off id and answers the question its action
// waits on.
void cancel(AppState& state, const nlohmann::json& item);

// The result body: "id", "message" (its first 200 characters), "ok", "outputs" (only
// when not null).
nlohmann::json result_body(const Incoming& incoming, const Outcome& outcome);

// Posts the result until it is taken, refused, or its deadline passes. A 409 shows that
// the question was answered elsewhere.
runtime::Task<void> post_result(std::shared_ptr<AppState> state, const Incoming& incoming, Outcome outcome,
                                ResultTimes times);

}  // namespace corvane::automations
