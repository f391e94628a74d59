#pragma once
// Seconds since the user last touched keyboard or mouse, from the first source that
// works when the watcher starts: GNOME's Mutter idle monitor over D-Bus, else the Wayland
// compositor's idle notifications, else the X11 screen-saver extension (only outside
// Wayland). Used by the watcher thread only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "automations/os/bus.hpp"
#include "platform/desktop/wayland_idle.hpp"
#include "platform/desktop/x11_session.hpp"

namespace corvane::automations::os {

class Idle {
public:
    enum class Kind { mutter, wayland, x11, unavailable };

    // Chooses the source once; blocks up to a few seconds.
    static Idle open();
    // The compositor is told to announce idleness after this long without input.
    static constexpr std::chrono::seconds wayland_timeout{60};
    Idle(Idle&&) noexcept;
    Idle& operator=(Idle&&) noexcept;
    ~Idle();

    Kind kind() const { return kind_; }

    // Whole seconds of idle time; none when the source failed this time or there is none.
    std::optional<std::uint64_t> seconds();

private:
    Idle() = default;
    Kind kind_ = Kind::unavailable;
    Connection bus_;
    std::unique_ptr<desktop::X11Idle> x11_;
    std::shared_ptr<desktop::IdleSlot> wayland_;
};

}  // namespace corvane::automations::os
