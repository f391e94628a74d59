#pragma once
// The automations' clock.
#include <cstdint>

#include "platform/wallclock.hpp"

namespace corvane::automations {

// Unix time in whole seconds; 0 when the clock is before 1970.
inline std::int64_t now() { return wallclock::unix_seconds(); }

}  // namespace corvane::automations
