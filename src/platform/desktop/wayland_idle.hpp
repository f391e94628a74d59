#pragma once
// Idle time on Wayland compositors that offer ext-idle-notify-v1: a thread of its own
// ("wayland-idle") asks for a notification after `timeout` without input and notes when
// the idle period began; readers look at the shared slot.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane::desktop {

struct IdleSlot {
    std::mutex mutex;
    // Empty while the user is active; while idle, when the idle period began.
    std::optional<std::chrono::steady_clock::time_point> idle_since;
};

// Connects to $WAYLAND_DISPLAY and starts the thread; the slot once the thread is
// listening, or null when there is no compositor, no seat, no idle notifier, or no answer
// within `ready_wait`. The thread ends when the connection is lost; the slot keeps its
// last state.
std::shared_ptr<IdleSlot> wayland_idle_start(std::chrono::milliseconds timeout,
                                             std::chrono::milliseconds ready_wait = std::chrono::seconds(3));

// Whole seconds of idle time in the slot at `now`.
std::uint64_t idle_seconds(IdleSlot& slot, std::chrono::steady_clock::time_point now);

}  // namespace corvane::desktop
