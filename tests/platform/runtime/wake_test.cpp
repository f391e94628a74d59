#include <gtest/gtest.h>

#include <thread>

#include "platform/runtime/runtime.hpp"

using namespace corvane;
using namespace corvane::runtime;
using namespace std::chrono_literals;

TEST(Wake, PendingWakeEndsNextWaitAtOnce) {
    Wake wake;
    wake.fire();
    wake.fire();  // absorbed: at most one pending
    block_on([&]() -> Task<void> { co_await wake.wait(); }());
    EXPECT_FALSE(wake.pending());
}

TEST(Wake, FiringsWhileNobodyWaitsLeaveOneWake) {
    Wake wake;
    for (int i = 0; i < 5; ++i) wake.fire();
    auto second = block_on([&]() -> Task<std::size_t> {
        co_await wake.wait();
        auto r = co_await (wake.wait() || sleep(100ms));
        co_return r.index();
    }());
    EXPECT_EQ(second, 1u);  // the second wait found nothing pending
}

TEST(Wake, FireWakesAWaitingTask) {
    Wake wake;
    std::thread firer([&] {
        std::this_thread::sleep_for(50ms);
        wake.fire();
    });
    auto r = block_on([&]() -> Task<std::size_t> {
        auto r = co_await (wake.wait() || sleep(30s));
        co_return r.index();
    }());
    firer.join();
    EXPECT_EQ(r, 0u);
    EXPECT_FALSE(wake.pending());  // consumed by the waiter, not left behind
}

TEST(Wake, CancelledWaitDoesNotSwallowTheNextFire) {
    Wake wake;
    auto r = block_on([&]() -> Task<std::size_t> {
        auto r = co_await (wake.wait() || sleep(30ms));
        co_return r.index();
    }());
    EXPECT_EQ(r, 1u);
    wake.fire();
    EXPECT_TRUE(wake.pending());
    block_on([&]() -> Task<void> { co_await wake.wait(); }());
    EXPECT_FALSE(wake.pending());
}

TEST(Wake, AWakeHandedToTheLoserOfARaceIsKept) {
    // The other branch has finished (its completion is queued) when the wake-up arrives and
    // is handed to the waiting branch: the waiter then loses the race, and the wake-up must
    // stay pending rather than vanish with the loser.
    Wake wake;
    auto r = block_on([&]() -> Task<std::size_t> {
        auto fire_soon_and_finish = [&]() -> Task<void> {
            asio::post(co_await asio::this_coro::executor, [&] { wake.fire(); });
            co_return;
        };
        auto r = co_await (wake.wait() || fire_soon_and_finish());
        co_return r.index();
    }());
    ASSERT_EQ(r, 1u);
    EXPECT_TRUE(wake.pending());
}

TEST(Wake, EachFireWakesOneOfSeveralWaiters) {
    Wake wake;
    auto woken = block_on([&]() -> Task<int> {
        int count = 0;
        auto waiter = [&]() -> Task<void> {
            co_await wake.wait();
            ++count;
        };
        auto fire_later = [&]() -> Task<void> {
            co_await sleep(50ms);
            wake.fire();
            co_await sleep(50ms);
            wake.fire();
            co_await sleep(30s);  // the two waiters end the race first
        };
        co_await ((waiter() && waiter()) || fire_later());
        co_return count;
    }());
    EXPECT_EQ(woken, 2);
    EXPECT_FALSE(wake.pending());
}
