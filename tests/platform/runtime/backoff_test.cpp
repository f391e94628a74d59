// The retry wait of the loops that talk to the service.
#include <gtest/gtest.h>

#include <vector>

#include "platform/runtime/backoff.hpp"

namespace corvane::runtime {
namespace {

using std::chrono::seconds;

TEST(Backoff, DoublesUpToSixtySecondsAndResets) {
    Backoff backoff;
    std::vector<long> waits;
    for (int i = 0; i < 8; ++i) {
        waits.push_back(std::chrono::duration_cast<seconds>(backoff.current()).count());
        backoff.waited_out();
    }
    // From 3 s each wait doubles; 48 doubled would be 96 s, past the 60 s cap, so the wait stays
    // at 60 from then on.
    EXPECT_EQ(waits, (std::vector<long>{3, 6, 12, 24, 48, 60, 60, 60}));
    EXPECT_TRUE(backoff.grown());
    backoff.reset();
    EXPECT_EQ(backoff.current(), seconds(3));
    // reset brings the wait back to its 3 s start, and grown then reports false again.
    EXPECT_FALSE(backoff.grown());
}

TEST(Backoff, FollowsItsTimes) {
    // With start 50 ms and max 120 ms the waits go 50, then 100, then 200 cut down to 120 ms.
    Backoff backoff(BackoffTimes{.start = std::chrono::milliseconds(50), .max = std::chrono::milliseconds(120)});
    backoff.waited_out();
    EXPECT_EQ(backoff.current(), std::chrono::milliseconds(100));
    backoff.waited_out();
    EXPECT_EQ(backoff.current(), std::chrono::milliseconds(120));
}

}  // namespace
}  // namespace corvane::runtime
