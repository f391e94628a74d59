/*
 * Limits how many tasks hold a slot at once. take() either grants a free slot or parks the task at
 * the back of a queue. Each Held returns its slot through release(), which hands it straight to
 * the oldest waiter still waiting, or else adds it back to the free count. Held values and parked
 * waiters share the state through a shared pointer, so a slot can come back after the Slots object
 * is gone.
 */
#include "platform/runtime/slots.hpp"

namespace corvane::runtime {

Slots::Slots(std::size_t count) : state_(std::make_shared<State>()) { state_->free = count; }

// Gives back the slot this one already holds before taking the other's, so moving onto a holder
// never loses a slot.
Slots::Held& Slots::Held::operator=(Held&& other) noexcept {
    if (this != &other) {
        give_back();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Slots::Held::give_back() {
    if (auto state = std::move(state_)) Slots::release(state);
}

void Slots::release(const std::shared_ptr<State>& state) {
    std::shared_ptr<detail::Parked<Held>> next;
    {
        std::lock_guard lock(state->mutex);
        while (!state->waiters.empty() && state->waiters.front()->done()) state->waiters.pop_front();
        if (state->waiters.empty()) {
            ++state->free;
            return;
        }
        next = std::move(state->waiters.front());
        state->waiters.pop_front();
    }
    // Outside the lock: a waiter cancelled meanwhile drops the slot, which comes back here.
    next->resume(nullptr, Held(state));
}

Task<Slots::Held> Slots::take() {
    auto state = state_;
    auto start = [state](auto handler) {
        auto parked = detail::Parked<Held>::park(std::move(handler));
        std::unique_lock lock(state->mutex);
        // With Slots(2), two takes bring free to 0 and a third parks; the first give_back then
        // hands that slot to it and leaves free at 0.
        if (state->free > 0) {
            --state->free;
            lock.unlock();
            parked->resume(nullptr, Held(state));
            return;
        }
        state->waiters.remove_if([](const auto& w) { return w->done(); });
        state->waiters.push_back(std::move(parked));
    };
    auto held =
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, std::optional<Held>)>(
            std::move(start), asio::use_awaitable);
    co_return std::move(*held);
}

// Counts only live waiters: cancelled ones stay queued until take or release prunes them.
std::size_t Slots::waiting() const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    for (const auto& w : state_->waiters)
        if (!w->done()) ++n;
    return n;
}

}  // namespace corvane::runtime
