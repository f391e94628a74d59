#pragma once
// The "get_values" action: reads the values the automation asks for (those switched on
// here) and returns them as output values. A value that cannot be read is left out; the
// action itself always succeeds.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automations/actions/runner.hpp"
#include "automations/actions/value_records.hpp"

namespace corvane::automations::actions {

runtime::Task<Outcome> get_values(Job job);

// The desktop's values; the focused app through `active_app` (none when it is unset).
ValueSources desktop_sources(std::function<std::optional<std::string>()> active_app);

}  // namespace corvane::automations::actions
