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

#include "automations/incoming.hpp"
#include "automations/outcome.hpp"
#include "core/app_state.hpp"
#include "core/config.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::automations::actions {

// What one kind's steps are given. Everything lives until the steps end.
struct Job {
    std::shared_ptr<AppState> state;
    const Incoming& incoming;
    const Config& config;  // the copy the switches were tested on
    const nlohmann::json& params() const { return incoming.params; }
};

// One kind's steps.
using Steps = runtime::Task<Outcome> (*)(const Job& job);

// The steps of a kind, or none when this build has none for it.
Steps steps_of(std::string_view kind);

// Runs one action; called only by its action task.
runtime::Task<Outcome> run(std::shared_ptr<AppState> state, const Incoming& incoming);

// The outcome of a kind that this build cannot run.
Outcome unknown_kind(std::string_view kind);

namespace detail {

template <class F>
auto guarded(F fn) -> runtime::Task<std::optional<std::invoke_result_t<F&>>> {
    try {
        co_return co_await runtime::blocking(fn);
    } catch (const asio::system_error& e) {
        // A cancelled task is not a crashed step.
        if (e.code() == asio::error::operation_aborted) throw;
    } catch (...) {}
    co_return std::nullopt;
}

}  // namespace detail

// Runs a blocking step on the runtime's blocking pool; none when the step crashed
// (threw). Name a capturing lambda first, as for runtime::blocking.
template <class F>
auto blocking(F&& fn) {
    static_assert(std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<std::remove_cvref_t<F>>,
                  "g++ 12 destroys this temporary twice inside co_await: name the lambda first and pass it by name");
    static_assert(!std::is_void_v<std::invoke_result_t<std::decay_t<F>&>>, "a blocking step returns its value");
    return detail::guarded(std::decay_t<F>(std::forward<F>(fn)));
}

}  // namespace corvane::automations::actions
