/*
 * Returns the wall clock as Unix milliseconds, rounded down, giving 0 for any time before 1970.
 */
#include "media/clock.hpp"

#include <chrono>

namespace corvane::media {

std::int64_t now_ms() {
    using namespace std::chrono;
    const auto since_epoch = system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    return duration_cast<milliseconds>(since_epoch).count();
}

}  // namespace corvane::media
