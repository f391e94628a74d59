#include "platform/runtime/runtime.hpp"

#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/log.hpp"

namespace corvane::runtime {
namespace {

constexpr int kWorkers = 4;
constexpr int kMaxBlockingThreads = 64;
constexpr auto kIdleThreadLinger = std::chrono::seconds(30);

struct Shared {
    // A concurrency hint of one: a handler's follow-up work stays on the thread that ran
    // it, instead of Asio waking another worker to take over the event loop after every
    // handler (at rest that hand-off was most of the runtime's wake-ups). Completions that
    // come from other threads (GDBus, the blocking pool) still wake an idle worker, and
    // the locking stays on, as several threads run the context.
    asio::io_context io{ASIO_CONCURRENCY_HINT_1};
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    Shared() {
        for (int i = 0; i < kWorkers; ++i) {
            std::thread([this] {
                for (;;) {
                    try {
                        io.run();
                        return;
                    } catch (const std::exception& e) {
                        log::error("runtime", "{}", e.what());
                    }
                }
            }).detach();
        }
    }
};

class ElasticPool {
public:
    void submit(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        cv_.notify_one();
        // An idle thread counts as idle until it wakes, so compare with the jobs still
        // waiting: a job must never queue behind a long one while the pool may grow.
        if (jobs_.size() > static_cast<std::size_t>(idle_) && threads_ < kMaxBlockingThreads) {
            ++threads_;
            lock.unlock();
            try {
                std::thread([this] { work(); }).detach();
            } catch (const std::system_error& e) {
                // The job waits for a thread that frees up.
                log::error("runtime", "cannot start a blocking thread: {}", e.what());
                lock.lock();
                --threads_;
            }
        }
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (jobs_.empty()) {
                ++idle_;
                bool woke = cv_.wait_for(lock, kIdleThreadLinger, [this] { return !jobs_.empty(); });
                --idle_;
                if (!woke) {
                    --threads_;
                    return;
                }
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            try {
                job();
            } catch (const std::exception& e) {
                log::error("runtime", "blocking job failed: {}", e.what());
            } catch (...) {
                log::error("runtime", "blocking job failed");
            }
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    int idle_ = 0;
    int threads_ = 0;
};

// Both live until the process ends: detached threads may still use them during exit.
Shared& shared() {
    static Shared* s = new Shared;
    return *s;
}

ElasticPool& pool() {
    static ElasticPool* p = new ElasticPool;
    return *p;
}

}  // namespace

asio::io_context& context() { return shared().io; }

void spawn(std::string prefix, Task<void> task) {
    asio::co_spawn(asio::make_strand(context()), std::move(task), [prefix = std::move(prefix)](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            log::error(prefix, "{}", ex.what());
        } catch (...) {
            log::error(prefix, "task failed");
        }
    });
}

void submit_blocking(std::function<void()> job) { pool().submit(std::move(job)); }

Task<void> sleep(Clock::duration d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

void Wake::fire() {
    std::lock_guard lock(mutex_);
    while (!waiters_.empty()) {
        auto w = std::move(waiters_.front());
        waiters_.pop_front();
        if (w->resume(nullptr, detail::Unit{})) return;
    }
    pending_ = true;
}

bool Wake::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

Task<void> Wake::wait() {
    auto start = [this](auto handler) {
        std::lock_guard lock(mutex_);
        // A wake-up handed to a waiter that then loses a race would be lost: fire it again.
        auto parked = detail::Parked<detail::Unit>::park(std::move(handler), {}, [this] { fire(); });
        if (pending_) {
            pending_ = false;
            parked->resume(nullptr, detail::Unit{});
            return;
        }
        // Cancelled waiters stay in the list until fire() skips them.
        waiters_.remove_if([](const auto& w) { return w->done(); });
        waiters_.push_back(std::move(parked));
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                  void(std::exception_ptr, std::optional<detail::Unit>)>(std::move(start),
                                                                                         asio::use_awaitable);
}

Interval::Interval(Clock::duration period) : period_(period), next_(Clock::now()) {}

Task<void> Interval::tick() {
    const auto due = next_;
    if (Clock::now() < due) {
        asio::steady_timer timer(co_await asio::this_coro::executor, due);
        co_await timer.async_wait(asio::use_awaitable);
    }
    // Only a tick that was delivered counts: a cancelled wait leaves it due.
    next_ = due + period_;
}

}  // namespace corvane::runtime
