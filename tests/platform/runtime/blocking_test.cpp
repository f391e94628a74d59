/*
 * Tests the way coroutines hand work to threads. blocking runs a callable on a thread pool and
 * resumes the awaiting Task with its value or its exception. try_blocking and caught turn a thrown
 * exception into an error Result. The tests cover when a job's captures are destroyed relative to
 * resumption, racing a blocking await against a sleep with operator ||, pool growth when jobs wait
 * on each other, and flatten over nested Results. block_on runs each coroutine to its end and
 * returns its value, and test::run does the same for the try_blocking tasks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/runtime/runtime.hpp"
#include "platform/runtime/try_blocking.hpp"
#include "support/run.hpp"

using namespace corvane;
using namespace corvane::runtime;
using namespace std::chrono_literals;

TEST(Blocking, ResumesWithTheResult) {
    auto text = std::make_shared<std::string>("from the pool");
    auto job = [text] { return *text + "!"; };
    EXPECT_EQ(block_on([&]() -> Task<std::string> { co_return co_await blocking(job); }()), "from the pool!");

    bool ran = false;
    // A void job still suspends the task until the pool has run it, so ran is set before block_on
    // returns.
    block_on([&]() -> Task<void> { co_await blocking([&] { ran = true; }); }());
    EXPECT_TRUE(ran);
}

TEST(Blocking, TheJobsCapturesAreGoneWhenTheTaskResumes) {
    // Stands for what a job may own, such as a temporary file that its destructor removes.
    struct Owned {
        std::shared_ptr<std::atomic<bool>> gone;
        Owned(const Owned&) = default;
        Owned(Owned&&) = default;
        explicit Owned(std::shared_ptr<std::atomic<bool>> g) : gone(std::move(g)) {}
        ~Owned() {
            // A moved-from Owned holds a null pointer and does nothing, so only a copy still
            // holding the pointer sets the flag.
            if (!gone) return;
            // The 30 ms sleep means that if the captures were destroyed after the task resumed,
            // seen would still read false.
            std::this_thread::sleep_for(30ms);
            *gone = true;
        }
    };
    auto gone = std::make_shared<std::atomic<bool>>(false);
    bool seen = false;
    block_on([&]() -> Task<void> {
        auto job = [owned = Owned(gone)] { (void)owned; };
        // job itself stays alive in this frame, so gone can only be set by what blocking kept of
        // it, and that must be destroyed before the await returns.
        co_await blocking(std::as_const(job));
        seen = *gone;
    }());
    EXPECT_TRUE(seen);
}

TEST(Blocking, PassesTheExceptionOn) {
    auto outcome = block_on([]() -> Task<std::string> {
        try {
            // The declared int gives the job a non-void result; the runtime_error thrown on the
            // pool thread is rethrown at this co_await.
            co_await blocking([]() -> int { throw std::runtime_error("disk gone"); });
        } catch (const std::runtime_error& e) {
            co_return e.what();
        }
        co_return "no exception";
    }());
    EXPECT_EQ(outcome, "disk gone");
}

TEST(Blocking, CancelledAwaitResumesAtOnceWhileTheJobFinishes) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto job = [release, finished] {
        while (!*release) std::this_thread::sleep_for(5ms);
        *finished = true;
        return 1;
    };
    auto r = block_on([&]() -> Task<std::size_t> {
        // The sleep wins after 50 ms, giving index 1, while the job keeps spinning on its pool
        // thread after the await is cancelled.
        auto r = co_await (blocking(job) || sleep(50ms));
        co_return r.index();
    }());
    EXPECT_EQ(r, 1u);
    EXPECT_FALSE(*finished);
    *release = true;
    // Polls for up to about 5 s, 1000 rounds of 5 ms, for the released job to end.
    for (int i = 0; i < 1000 && !*finished; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(*finished);
}

// Blocking jobs may wait for each other (a picker while the sign-in holds its thread):
// the pool must grow instead of queueing a job behind a long one.
TEST(Blocking, PoolGrowsWhileJobsWait) {
    block_on([]() -> Task<void> { co_await blocking([] {}); }());  // at least one idle thread now

    constexpr int kJobs = 12;
    struct Barrier {
        std::mutex mutex;
        std::condition_variable cv;
        int arrived = 0;
        int passed = 0;
    };
    auto barrier = std::make_shared<Barrier>();
    for (int i = 0; i < kJobs; ++i) {
        submit_blocking([barrier] {
            std::unique_lock lock(barrier->mutex);
            ++barrier->arrived;
            barrier->cv.notify_all();
            // Each job holds its pool thread until all 12 have arrived, so they pass only if 12
            // threads run at once; a job queued behind the others would leave them timing out
            // after 10 s.
            if (barrier->cv.wait_for(lock, 10s, [&] { return barrier->arrived == kJobs; })) ++barrier->passed;
            barrier->cv.notify_all();
        });
    }
    std::unique_lock lock(barrier->mutex);
    barrier->cv.wait_for(lock, 20s, [&] { return barrier->passed == kJobs; });
    EXPECT_EQ(barrier->passed, kJobs);
}

TEST(TryBlocking, KeepsTheValueOrTheFailure) {
    auto boom = [] {
        throw std::runtime_error("boom");
        return 1;
    };
    auto fine = [] { return 7; };
    auto own_error = []() -> Result<int> { return error("not found"); };
    // try_blocking gives a Result of the job's return type, and an exception thrown by the job
    // becomes its error text.
    auto crashed = test::run(try_blocking(boom));
    ASSERT_FALSE(crashed);
    EXPECT_EQ(crashed.error(), "boom");
    auto value = test::run(try_blocking(fine));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 7);
    // A step's own error is not a crash: it stays inside.
    auto nested = test::run(try_blocking(own_error));
    ASSERT_TRUE(nested);
    ASSERT_FALSE(*nested);
    EXPECT_EQ(nested->error(), "not found");
    // flatten keeps the inner error when the outer Result succeeded, and uses the given text only
    // when the outer one failed, as the next case shows.
    EXPECT_EQ(flatten(std::move(nested), "background task failed").error(), "not found");
    Result<Result<int>> did_not_run = error("boom");
    EXPECT_EQ(flatten(std::move(did_not_run), "background task failed").error(), "background task failed");
}

TEST(TryBlocking, ACancellationIsNotKeptAsAFailure) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto job = [release] {
        while (!*release) std::this_thread::sleep_for(5ms);
        return 1;
    };
    bool returned = false;
    bool cancelled = false;
    block_on([&]() -> Task<void> {
        auto waiting = [&]() -> Task<void> {
            try {
                auto r = co_await try_blocking(job);
                (void)r;
                returned = true;
            } catch (const asio::system_error& e) {
                // A cancelled try_blocking throws operation_aborted instead of returning an error
                // Result; the rethrow lets the race complete its cancellation.
                cancelled = e.code() == asio::error::operation_aborted;
                throw;
            }
        };
        co_await (waiting() || sleep(50ms));
    }());
    *release = true;
    EXPECT_FALSE(returned);
    EXPECT_TRUE(cancelled);
}

TEST(TryBlocking, ATaskThatThrowsBecomesAnError) {
    // caught runs a Task<void> and turns an escaping exception into an error carrying its what()
    // text; a task that ends normally gives success.
    auto thrown = test::run(caught([]() -> Task<void> {
        throw std::logic_error("step broke");
        co_return;
    }()));
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error(), "step broke");
    EXPECT_TRUE(test::run(caught([]() -> Task<void> { co_return; }())));
}
