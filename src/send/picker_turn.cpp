/*
 * Uses a process-wide atomic flag. take sets it only when it is clear, and the destructor of the
 * turn that still holds it clears it again.
 */
#include "send/picker_turn.hpp"

#include <atomic>

namespace corvane::send {
namespace {

std::atomic<bool> showing{false};

}  // namespace

std::optional<PickerTurn> PickerTurn::take() {
    if (showing.exchange(true)) return std::nullopt;
    return PickerTurn();
}

PickerTurn::PickerTurn(PickerTurn&& other) noexcept : held_(other.held_) { other.held_ = false; }

PickerTurn::~PickerTurn() {
    if (held_) showing.store(false);
}

}  // namespace corvane::send
