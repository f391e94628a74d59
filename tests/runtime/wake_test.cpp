/*
 * Checks that two fires before any wait leave one pending wake, which the next wait takes at once.
 */
#include <gtest/gtest.h>

#include "platform/runtime/runtime.hpp"

using namespace corvane::runtime;
using namespace std::chrono_literals;

TEST(Wake, PendingWakeEndsNextWaitAtOnce) {
    Wake wake;
    wake.fire();
    wake.fire();  // absorbed: at most one pending
    block_on([&]() -> Task<void> { co_await wake.wait(); }());
    EXPECT_FALSE(wake.pending());
}
