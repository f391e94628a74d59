#include <gtest/gtest.h>

#include "platform/runtime/runtime.hpp"

using namespace corvane;
using namespace corvane::runtime;
using namespace std::chrono_literals;

namespace {

Clock::duration since(Clock::time_point t) { return Clock::now() - t; }

}  // namespace

TEST(Interval, MissedTicksAreDeliveredAtOnceUntilCaughtUp) {
    // Ticks are due at 0, 500, 1000, 1500, 2000 ms. After a 1600 ms pause the three missed
    // ones come at once; the one due at 2000 ms waits for its time.
    Interval interval(500ms);
    const auto start = Clock::now();
    std::vector<Clock::duration> catch_up;
    Clock::duration fourth{};
    block_on([&]() -> Task<void> {
        co_await interval.tick();
        EXPECT_LT(since(start), 400ms);  // the first tick at once
        co_await sleep(1600ms);
        for (int i = 0; i < 3; ++i) {
            auto t = Clock::now();
            co_await interval.tick();
            catch_up.push_back(since(t));
        }
        co_await interval.tick();
        fourth = since(start);
    }());
    for (auto d : catch_up) EXPECT_LT(d, 250ms);
    EXPECT_GE(fourth, 2000ms);  // back on the original grid, no drift
}

TEST(Interval, CancelledTickStaysDue) {
    Interval interval(500ms);
    const auto start = Clock::now();
    Clock::duration next{};
    block_on([&]() -> Task<void> {
        co_await interval.tick();
        auto r = co_await (interval.tick() || sleep(50ms));
        EXPECT_EQ(r.index(), 1u);
        co_await interval.tick();  // the one due at 500 ms, not the one after it
        next = since(start);
    }());
    EXPECT_GE(next, 500ms);
    EXPECT_LT(next, 900ms);
}
