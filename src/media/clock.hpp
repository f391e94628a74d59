#pragma once
#include <cstdint>

#include "platform/wallclock.hpp"

namespace corvane::media {

// The wall clock as Unix milliseconds (rounded down); 0 before 1970.
inline std::int64_t now_ms() { return wallclock::unix_ms(); }

}  // namespace corvane::media
