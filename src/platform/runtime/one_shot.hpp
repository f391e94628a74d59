#pragma once
// A one-shot channel: exactly one value goes from a sender (any thread) to one waiting
// task. The sender is move-only; dropping it without sending ends the wait with nothing.
// receive() honours cancellation like every awaitable of the runtime, so it can race a
// timer with `co_await (rx.receive() || runtime::sleep(d))`.
//
//   auto [tx, rx] = runtime::one_shot<Answer>();
//   hand tx to whoever answers;  ...  std::optional<Answer> a = co_await rx.receive();
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/runtime/runtime.hpp"

namespace corvane::runtime {

namespace detail {

template <class T>
struct OneShotState {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
    std::shared_ptr<Parked<std::optional<T>>> waiter;

    // Hands the outcome (a value, or nothing when the sender went) to a parked receiver.
    // Called with the mutex held.
    void wake_locked() {
        if (!waiter) return;
        auto w = std::move(waiter);
        waiter.reset();
        std::optional<T> out = std::move(value);
        value.reset();
        w->resume(nullptr, std::optional<std::optional<T>>(std::move(out)));
    }
};

}  // namespace detail

template <class T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneShotSender(const OneShotSender&) = delete;
    OneShotSender& operator=(const OneShotSender&) = delete;
    ~OneShotSender() { close(); }

    // Sends the value; false when the receiver is gone (the value is dropped) or this
    // sender has already sent.
    bool send(T value) {
        if (!state_) return false;
        auto state = std::move(state_);
        std::lock_guard lock(state->mutex);
        state->sender_gone = true;
        if (state->receiver_gone) return false;
        state->value = std::move(value);
        state->wake_locked();
        return true;
    }

private:
    void close() {
        if (!state_) return;
        auto state = std::move(state_);
        std::lock_guard lock(state->mutex);
        state->sender_gone = true;
        state->wake_locked();
    }

    std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
    OneShotReceiver(const OneShotReceiver&) = delete;
    OneShotReceiver& operator=(const OneShotReceiver&) = delete;
    ~OneShotReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
        state_->value.reset();
    }

    // The value, or nothing when the sender was dropped without sending. Wait once: a
    // value that reaches a wait just as it loses a race is dropped with it.
    Task<std::optional<T>> receive() {
        auto state = state_;
        auto start = [state](auto handler) {
            std::lock_guard lock(state->mutex);
            auto parked = detail::Parked<std::optional<T>>::park(std::move(handler));
            state->waiter = parked;
            if (state->value || state->sender_gone) state->wake_locked();
        };
        auto got = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                 void(std::exception_ptr, std::optional<std::optional<T>>)>(
            std::move(start), asio::use_awaitable);
        co_return std::move(*got);
    }

private:
    std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot() {
    auto state = std::make_shared<detail::OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace corvane::runtime
