#pragma once
// The shared asynchronous runtime: one asio::io_context run by a few worker threads,
// detached coroutine tasks, an elastic pool for blocking work, sleeps, catch-up
// intervals and wake-up signals. Every task is spawned on a strand of its own, so a
// coroutine and everything it awaits (including both sides of `a || b`) run serialised;
// cancellation reaches every awaitable defined here through Asio's cancellation slots.
//
// g++ 12 destroys an aggregate temporary twice when it is created inside a co_await
// expression: a braced `Request{...}`, a lambda (a closure is one), a struct built with
// braces. Name such a value first and move it in:
//     net::Request r{.url = u};  co_await net::fetch(std::move(r));   // not fetch(Request{...})
// Temporaries returned by functions and classes with constructors are not affected.
//
// A coroutine that may be spawned takes owning parameters; a reference parameter is safe
// only when the caller awaits on the spot. The frame keeps the reference, not the value,
// so a spawned task would read its caller's locals after they are gone:
//     Task<void> post(std::string body);          // may be spawned
//     Task<void> post(const std::string& body);   // only for `co_await post(text)`
// `make lint` lists every coroutine with a reference parameter (clang-tidy's
// cppcoreguidelines-avoid-reference-coroutine-parameters); each one left must be awaited
// on the spot by every caller.
#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

namespace corvane::runtime {

// `co_await (a || b)`: the operators are not found by argument-dependent lookup, so a file
// outside corvane::runtime that races tasks names them with this same using-directive.
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
template <class T = void>
using Task = asio::awaitable<T>;

// The shared io_context; its worker threads start on first use and live until exit.
asio::io_context& context();

// Starts `task` detached on a strand of its own. An exception that escapes it is written
// to standard error as "{prefix}: {what}" and goes no further.
void spawn(std::string prefix, Task<void> task);

// Runs `task` on the runtime and waits for it. For tests and for threads that are not
// part of the runtime; never call it from a runtime thread or the main (GTK) thread.
template <class T>
T block_on(Task<T> task) {
    std::promise<T> promise;
    auto future = promise.get_future();
    asio::co_spawn(asio::make_strand(context()), std::move(task), [&promise](std::exception_ptr e, auto... value) {
        if (e) promise.set_exception(e);
        else promise.set_value(std::move(value)...);
    });
    return future.get();
}

// Whether a value of type R can be awaited: a Task, or anything with the awaiter
// members or an operator co_await. Code that runs a callable under a lock refuses such
// results, so a coroutine can never hold the lock across its suspension points.
template <class R>
inline constexpr bool is_task = false;
template <class T, class E>
inline constexpr bool is_task<asio::awaitable<T, E>> = true;

template <class R>
concept awaitable = is_task<std::remove_cvref_t<R>> || requires(R&& r) {
    r.await_ready();
} || requires(R&& r) {
    std::forward<R>(r).operator co_await();
} || requires(R&& r) {
    operator co_await(std::forward<R>(r));
};

// Hands a job to the elastic blocking pool (grows on demand up to 64 threads; idle
// threads leave after a while). Exceptions from `job` are caught and logged.
void submit_blocking(std::function<void()> job);

namespace detail {

inline std::exception_ptr aborted() {
    return std::make_exception_ptr(asio::system_error(asio::error::operation_aborted));
}

// A suspended coroutine waiting for one completion: resume() may be called from any
// thread, any number of times; only the first call counts, and the coroutine is
// resumed on its own executor. A cancellation request resumes it with
// operation_aborted, after on_cancel has run. A cancellation that comes after a result
// was handed over but before the coroutine took it (it lost a race in the meantime, and
// the result will be dropped) calls on_late_cancel instead, so the result can be given
// back.
template <class T>
class Parked : public std::enable_shared_from_this<Parked<T>> {
public:
    using Value = std::optional<T>;

    template <class Handler>
    static std::shared_ptr<Parked> park(Handler&& handler, std::function<void()> on_cancel = {},
                                        std::function<void()> on_late_cancel = {}) {
        auto p = std::shared_ptr<Parked>(new Parked);
        p->executor_ = asio::get_associated_executor(handler);
        p->slot_ = asio::get_associated_cancellation_slot(handler);
        auto h = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
        p->complete_ = [h](std::exception_ptr e, Value v) { std::move (*h)(e, std::move(v)); };
        if (p->slot_.is_connected()) {
            std::weak_ptr<Parked> weak = p;
            p->slot_.assign([weak, on_cancel = std::move(on_cancel),
                             on_late_cancel = std::move(on_late_cancel)](asio::cancellation_type) {
                auto self = weak.lock();
                if (!self) return;
                auto complete = self->take();
                if (!complete) {
                    // The slot is cleared just before a handed-over result reaches the
                    // coroutine, on the coroutine's own executor: being here means it has not.
                    if (on_late_cancel) on_late_cancel();
                    return;
                }
                // Before the coroutine can resume: it may be about to destroy what
                // on_cancel must stop using.
                if (on_cancel) on_cancel();
                self->deliver(std::move(complete), aborted(), std::nullopt);
            });
        }
        return p;
    }

    // Returns true when this call resumed the coroutine.
    bool resume(std::exception_ptr e, Value v) {
        auto complete = take();
        if (!complete) return false;
        deliver(std::move(complete), e, std::move(v));
        return true;
    }

    bool done() {
        std::lock_guard lock(mutex_);
        return !complete_;
    }

private:
    using Completion = std::function<void(std::exception_ptr, Value)>;

    Parked() = default;

    Completion take() {
        Completion complete;
        std::lock_guard lock(mutex_);
        complete.swap(complete_);
        return complete;
    }

    void deliver(Completion complete, std::exception_ptr e, Value v) {
        asio::post(executor_,
                   [self = this->shared_from_this(), complete = std::move(complete), e, v = std::move(v)]() mutable {
                       if (self->slot_.is_connected()) self->slot_.clear();
                       complete(e, std::move(v));
                   });
    }

    std::mutex mutex_;
    asio::any_io_executor executor_;
    asio::cancellation_slot slot_;
    Completion complete_;
};

struct Unit {};

}  // namespace detail

namespace detail {

template <class F>
auto run_blocking(F fn) -> Task<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    using V = std::conditional_t<std::is_void_v<R>, Unit, R>;
    auto start = [fn = std::move(fn)](auto handler) mutable {
        auto parked = Parked<V>::park(std::move(handler));
        submit_blocking([parked, job = std::optional<F>(std::move(fn))]() mutable {
            std::exception_ptr e;
            std::optional<V> v;
            try {
                if constexpr (std::is_void_v<R>) {
                    (*job)();
                    v.emplace();
                } else {
                    v.emplace((*job)());
                }
            } catch (...) {
                e = std::current_exception();
            }
            // The job's captures go before the task resumes, so what they own (a temporary
            // file, a connection) is gone by the time the task looks.
            job.reset();
            parked->resume(e, std::move(v));
        });
    };
    auto value =
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, std::optional<V>)>(
            std::move(start), asio::use_awaitable);
    if constexpr (!std::is_void_v<R>) co_return std::move(*value);
}

}  // namespace detail

// Runs fn() on the blocking pool and resumes with its result (or its exception).
// When the awaiting task is cancelled it resumes at once with operation_aborted; fn
// still runs to its end and its result is dropped. fn is copied before this returns, and
// the copy is destroyed before the task resumes.
//
// A lambda that captures by value must be named first (see the note on g++ 12 above):
//     auto job = [path] { return read(path); };
//     auto text = co_await runtime::blocking(job);
// A lambda that captures only references (or nothing that needs destroying) may be
// written in place.
template <class F>
auto blocking(F&& fn) {
    static_assert(std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<std::remove_cvref_t<F>>,
                  "g++ 12 destroys this temporary twice inside co_await: name the lambda first and pass it by name");
    return detail::run_blocking(std::decay_t<F>(std::forward<F>(fn)));
}

// Sleeps for `d`; cancellable.
Task<void> sleep(Clock::duration d);

// A wake-up signal. fire() never waits: it wakes one waiting task, or, when none
// waits, leaves one pending wake-up (further firings are absorbed). wait() ends at
// once when a wake-up is pending and consumes it.
class Wake {
public:
    void fire();
    Task<void> wait();
    bool pending() const;

private:
    mutable std::mutex mutex_;
    bool pending_ = false;
    std::list<std::shared_ptr<detail::Parked<detail::Unit>>> waiters_;
};

// A periodic timer whose first tick completes at once. When ticks were missed, the
// following tick() calls complete at once, one after another, until it has caught up.
class Interval {
public:
    explicit Interval(Clock::duration period);
    Task<void> tick();
    Clock::duration period() const { return period_; }

private:
    Clock::duration period_;
    Clock::time_point next_;
};

}  // namespace corvane::runtime
