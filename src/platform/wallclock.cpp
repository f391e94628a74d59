/*
 * Reads system_clock once per call and gives its time since the epoch in whole milliseconds or
 * whole seconds.
 */
#include "platform/wallclock.hpp"

#include <chrono>

namespace corvane::wallclock {

std::int64_t unix_ms() {
    using namespace std::chrono;
    const auto since_epoch = system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    return duration_cast<milliseconds>(since_epoch).count();
}

std::int64_t unix_seconds() { return unix_ms() / 1000; }

}  // namespace corvane::wallclock
