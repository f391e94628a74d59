#include <gtest/gtest.h>

#include <memory>

#include "platform/runtime/runtime.hpp"

using namespace corvane::runtime;

// The callable's captures are released exactly once per call: g++ 12 destroys lambda
// temporaries inside co_await expressions twice, which once freed a shared player
// connection early.
TEST(Blocking, CapturesAreReleasedOnce) {
    auto shared = std::make_shared<int>(7);
    for (int i = 0; i < 5; ++i) {
        int got = block_on([&]() -> Task<int> {
            auto read = [shared] { return *shared; };
            co_return co_await blocking(read);
        }());
        EXPECT_EQ(got, 7);
    }
    EXPECT_EQ(shared.use_count(), 1);
}
