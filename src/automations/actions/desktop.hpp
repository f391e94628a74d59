#pragma once
// The actions that act on this computer's desktop: "notify", "open_url", "open_app",
// "media", "set_volume", "clipboard", "lock_screen", "speak" and "ring". Each reads its
// parameters, checks them, and does its work through the desktop effectors, the
// notification service, the clipboard or the ring; none has output values.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "automations/actions/desktop_records.hpp"
#include "automations/actions/runner.hpp"
#include "notify/service.hpp"
#include "platform/result.hpp"

namespace corvane::automations::actions {

runtime::Task<Outcome> notify(const Job& job);
runtime::Task<Outcome> open_url(const Job& job);
runtime::Task<Outcome> open_app(const Job& job);
runtime::Task<Outcome> media(const Job& job);
runtime::Task<Outcome> set_volume(const Job& job);
runtime::Task<Outcome> clipboard(const Job& job);
runtime::Task<Outcome> lock_screen(const Job& job);
runtime::Task<Outcome> speak(const Job& job);
runtime::Task<Outcome> ring(const Job& job);

// Sets the volume; a level above 0 without a mute flag also unmutes a muted output.
Status apply_volume(const VolumeChange& change);

}  // namespace corvane::automations::actions
