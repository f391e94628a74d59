#pragma once
// A value under its own lock. The lock is reachable only through copy(), set(), with()
// and update(): each takes it for one call of plain code and releases it on return, so
// no caller can hold it across a co_await, a network request or a wait. A callable that
// is itself a coroutine is refused at compile time (its body would run later, outside
// the lock, or suspend while holding it).
#include <mutex>
#include <type_traits>
#include <utility>

#include "platform/runtime/runtime.hpp"

namespace corvane {

template <class T>
class Locked {
public:
    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    T copy() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    // Runs fn(const T&) under the lock and returns what it returns.
    template <class F>
    decltype(auto) with(F&& fn) const {
        static_assert(std::is_invocable_v<F, const T&>, "with() passes the value as const T&");
        static_assert(!runtime::awaitable<std::invoke_result_t<F, const T&>>,
                      "the callable runs under the lock: it must not be a coroutine");
        std::lock_guard lock(mutex_);
        return std::forward<F>(fn)(std::as_const(value_));
    }

    // Runs fn(T&) under the lock and returns what it returns.
    template <class F>
    decltype(auto) update(F&& fn) {
        static_assert(std::is_invocable_v<F, T&>, "update() passes the value as T&");
        static_assert(!runtime::awaitable<std::invoke_result_t<F, T&>>,
                      "the callable runs under the lock: it must not be a coroutine");
        std::lock_guard lock(mutex_);
        return std::forward<F>(fn)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace corvane
