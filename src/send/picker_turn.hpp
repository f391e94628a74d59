#pragma once
// One picker at a time: the file picker for sending and the save-folder picker share a
// turn, so a second press while one shows opens nothing. The turn is held from before the
// picker opens until it answers; it is a flag, not a lock, so holding it across a wait
// blocks no one.
#include <optional>

namespace corvane::send {

class PickerTurn {
public:
    // The turn, or none while another picker shows.
    static std::optional<PickerTurn> take();

    PickerTurn(PickerTurn&& other) noexcept;
    PickerTurn& operator=(PickerTurn&&) = delete;
    PickerTurn(const PickerTurn&) = delete;
    PickerTurn& operator=(const PickerTurn&) = delete;
    ~PickerTurn();

private:
    PickerTurn() = default;
    bool held_ = true;
};

}  // namespace corvane::send
