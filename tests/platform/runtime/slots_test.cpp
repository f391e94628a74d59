#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runtime/slots.hpp"

using namespace corvane;
using namespace corvane::runtime;
using namespace std::chrono_literals;

namespace {

// Polls `done` until it holds or 10 s pass.
template <class F>
bool eventually(F done) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(1ms))
        if (done()) return true;
    return done();
}

// Whether a slot can be had within `wait`.
bool free_slot(Slots& slots, std::chrono::milliseconds wait = 5s) {
    auto r = block_on([&]() -> Task<std::size_t> {
        auto r = co_await (slots.take() || sleep(wait));
        co_return r.index();
    }());
    return r == 0;
}

struct Holders {
    explicit Holders(std::size_t count) : slots(count) {
        for (int i = 0; i < kTasks; ++i) done.push_back(std::make_unique<Wake>());
    }
    static constexpr int kTasks = 6;
    Slots slots;
    std::vector<std::unique_ptr<Wake>> done;
    std::mutex mutex;
    std::vector<int> started;
    std::atomic<int> running{0}, most{0}, finished{0};

    std::size_t asked() {
        std::lock_guard lock(mutex);
        return started.size() + slots.waiting();
    }
};

Task<void> holder(Holders* run, int i) {
    auto slot = co_await run->slots.take();
    const int now = ++run->running;
    int seen = run->most.load();
    while (now > seen && !run->most.compare_exchange_weak(seen, now)) {}
    {
        std::lock_guard lock(run->mutex);
        run->started.push_back(i);
    }
    co_await run->done[i]->wait();
    --run->running;
    ++run->finished;
}

}  // namespace

TEST(Slots, AtMostCountRunAndTheOthersGoInTheOrderTheyAsked) {
    Holders run(2);
    for (int i = 0; i < Holders::kTasks; ++i) {
        spawn("slots", holder(&run, i));
        // The next one asks only after this one holds a slot or waits for one.
        ASSERT_TRUE(eventually([&] { return run.asked() == static_cast<std::size_t>(i + 1); }));
    }
    EXPECT_EQ(run.slots.waiting(), 4u);

    // Ending the tasks out of order hands the slots on in the order of asking.
    std::size_t ended = 0;
    for (int i : {1, 0, 3, 2, 5, 4}) {
        run.done[i]->fire();
        ++ended;
        const std::size_t expected = std::min<std::size_t>(ended + 2, Holders::kTasks);
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(run.mutex);
            return run.started.size() == expected;
        }));
    }
    ASSERT_TRUE(eventually([&] { return run.finished == Holders::kTasks; }));
    EXPECT_EQ(run.started, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(run.most, 2);
    auto one = block_on(run.slots.take());
    auto two = block_on(run.slots.take());
    EXPECT_FALSE(free_slot(run.slots, 200ms));  // both came back, and no more
}

TEST(Slots, AWaiterThatGivesUpTakesNoSlot) {
    Slots slots(1);
    auto held = block_on(slots.take());
    auto r = block_on([&]() -> Task<std::size_t> {
        auto r = co_await (slots.take() || sleep(20ms));
        co_return r.index();
    }());
    ASSERT_EQ(r, 1u);
    EXPECT_EQ(slots.waiting(), 0u);
    held = Slots::Held{};  // given back, to nobody
    EXPECT_TRUE(free_slot(slots));
}

TEST(Slots, ASlotHandedToTheLoserOfARaceComesBack) {
    // The other branch has finished when the slot is given back and handed to the waiting
    // branch: that branch then loses the race, and the slot must not go with it.
    Slots slots(1);
    auto held = std::make_shared<Slots::Held>(block_on(slots.take()));
    auto r = block_on([&]() -> Task<std::size_t> {
        auto give_back_soon_and_finish = [&]() -> Task<void> {
            // Named first: a capturing lambda built inside a co_await expression is destroyed twice.
            auto give_back = [held] { *held = Slots::Held{}; };
            auto executor = co_await asio::this_coro::executor;
            asio::post(executor, std::move(give_back));
            co_return;
        };
        auto r = co_await (slots.take() || give_back_soon_and_finish());
        co_return r.index();
    }());
    ASSERT_EQ(r, 1u);
    auto again = block_on(slots.take());    // it came back
    EXPECT_FALSE(free_slot(slots, 200ms));  // once
}
