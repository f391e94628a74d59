/*
 * Picks an idle-time source once in Idle::open and then reads it through Idle::seconds. Mutter is
 * tried first with a real GetIdletime call, then Wayland idle notifications, then the X11
 * screen-saver extension. The chosen kind decides which of the three held members seconds reads.
 */
#include "automations/os/idle.hpp"

#include <cstdlib>

#include "platform/desktop/wayland_idle.hpp"
#include "platform/desktop/x11_session.hpp"

namespace corvane::automations::os {
namespace {

constexpr std::chrono::milliseconds call_limit{2000};
constexpr desktop::Method get_idletime{"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                       "org.gnome.Mutter.IdleMonitor", "GetIdletime"};

// Mutter's idle time in milliseconds; none on an error or a reply of another type.
std::optional<std::uint64_t> mutter_idle_ms(GDBusConnection* bus) {
    auto reply = call(bus, get_idletime, call_limit);
    // The reply must be exactly one uint64; an error or any other shape counts as no answer.
    if (!reply.ok() || !g_variant_is_of_type(reply.value().get(), G_VARIANT_TYPE("(t)"))) return std::nullopt;
    guint64 ms = 0;
    g_variant_get(reply.value().get(), "(t)", &ms);
    return ms;
}

}  // namespace

Idle::Idle(Idle&&) noexcept = default;
Idle& Idle::operator=(Idle&&) noexcept = default;
Idle::~Idle() = default;

Idle Idle::open() {
    Idle idle;
    // A successful probe call, not just a bus connection, selects Mutter; when the call fails the
    // connection is dropped here.
    if (auto bus = session_bus(); bus.ok() && mutter_idle_ms(bus.value().get())) {
        idle.kind_ = Kind::mutter;
        idle.bus_ = std::move(bus.value());
        return idle;
    }
    // Under Wayland the X11 source is never tried, even with DISPLAY set; a failed start leaves
    // the kind unavailable.
    if (std::getenv("WAYLAND_DISPLAY")) {
        if (auto slot = desktop::wayland_idle_start(wayland_timeout)) {
            idle.kind_ = Kind::wayland;
            idle.wayland_ = std::move(slot);
        }
        return idle;
    }
    if (std::getenv("DISPLAY")) {
        if (auto x11 = desktop::X11Idle::open()) {
            idle.kind_ = Kind::x11;
            idle.x11_ = std::move(x11);
        }
    }
    return idle;
}

std::optional<std::uint64_t> Idle::seconds() {
    switch (kind_) {
        case Kind::mutter:
            // Milliseconds are truncated to whole seconds: 1999 ms reports 1.
            if (auto ms = mutter_idle_ms(bus_.get())) return *ms / 1000;
            return std::nullopt;
        case Kind::wayland:
            // The Wayland slot works out the idle seconds against the current steady-clock time.
            return desktop::idle_seconds(*wayland_, std::chrono::steady_clock::now());
        case Kind::x11:
            if (auto ms = x11_->idle_ms()) return *ms / 1000;
            return std::nullopt;
        case Kind::unavailable:
            break;
    }
    return std::nullopt;
}

}  // namespace corvane::automations::os
