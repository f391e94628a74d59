/*
 * Locks the screen and reads whether it is locked, through loginctl, three screen-saver D-Bus
 * endpoints and xdg-screensaver. Saver holds one endpoint's service, object path and interface.
 * Each function opens its own session-bus connection and tries the endpoints in a fixed order
 * until one answers.
 */
#include "automations/os/bus.hpp"
#include "automations/os/effectors.hpp"
#include "automations/os/probes.hpp"

namespace corvane::automations::os {
namespace {

struct Saver {
    const char* service;
    const char* object;
    const char* interface;
};

constexpr Saver freedesktop = {"org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver"};
constexpr Saver freedesktop_long = {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                    "org.freedesktop.ScreenSaver"};
constexpr Saver gnome = {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"};

}  // namespace

Status lock_screen() {
    // loginctl comes first. When it is missing or its run fails, the D-Bus endpoints are tried,
    // and xdg-screensaver is the last resort.
    if (has("loginctl") && run("loginctl", {"lock-session"})) return {};
    auto bus = session_bus();
    // Without a session bus this returns at once, so xdg-screensaver is never tried either.
    if (!bus) return error(bus.error());
    for (const Saver& s : {freedesktop, freedesktop_long, gnome}) {
        if (call(bus->get(), desktop::Method{s.service, s.object, s.interface, "Lock"}, std::chrono::seconds(5)))
            return {};
    }
    if (has("xdg-screensaver") && run("xdg-screensaver", {"lock"})) return {};
    return error("Couldn't find a way to lock the screen here");
}

std::optional<bool> screen_locked() {
    auto bus = session_bus();
    if (!bus) return std::nullopt;
    for (const Saver& s : {freedesktop, gnome, freedesktop_long}) {
        auto reply = call(bus->get(), desktop::Method{s.service, s.object, s.interface, "GetActive"},
                          std::chrono::milliseconds(1500));
        // A failed call or an empty reply moves on to the next endpoint, and so does a first value
        // that is not a boolean.
        if (!reply || g_variant_n_children(reply->get()) == 0) continue;
        Variant first(g_variant_get_child_value(reply->get(), 0));
        if (g_variant_is_of_type(first.get(), G_VARIANT_TYPE_BOOLEAN)) return g_variant_get_boolean(first.get());
    }
    return std::nullopt;
}

}  // namespace corvane::automations::os
