#pragma once
#include <cstdint>

namespace corvane::media {

// The wall clock as Unix milliseconds (rounded down); 0 before 1970.
std::int64_t now_ms();

}  // namespace corvane::media
