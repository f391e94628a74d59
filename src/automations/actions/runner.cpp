#include "automations/actions/runner.hpp"

#include <fmt/format.h>

#include "automations/switches.hpp"
#include "platform/runtime/try_blocking.hpp"

namespace corvane::automations::actions {

Outcome unknown_kind(std::string_view kind) {
    return Outcome::fail(fmt::format("This version of the desktop app can't do “{}”", kind));
}

runtime::Task<Outcome> run(std::shared_ptr<Engine> engine, Incoming incoming) {
    Config config = engine->state()->config.copy();
    if (!is_action_type(incoming.type)) co_return unknown_kind(incoming.type);
    if (auto need = action_needs(config, incoming.type)) co_return Outcome::fail(need->hint);
    Steps steps = steps_of(incoming.type);
    if (steps == nullptr) co_return unknown_kind(incoming.type);
    Job job{std::move(engine), std::move(incoming), std::move(config)};
    // Steps that throw past their own blocking steps still end in an outcome.
    auto outcome = co_await runtime::caught(steps(std::move(job)));
    if (!outcome) co_return Outcome::fail("It crashed");
    co_return std::move(*outcome);
}

}  // namespace corvane::automations::actions
