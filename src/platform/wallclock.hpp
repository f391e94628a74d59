#pragma once
// The wall clock as Unix time, for stamps that leave the process or outlive it. Waits and
// deadlines use the steady runtime::Clock instead.
#include <cstdint>

namespace corvane::wallclock {

// Milliseconds since 1970-01-01 00:00 UTC, rounded down; 0 when the clock reads earlier.
std::int64_t unix_ms();

// Whole seconds since 1970-01-01 00:00 UTC, rounded down; 0 when the clock reads earlier.
std::int64_t unix_seconds();

}  // namespace corvane::wallclock
