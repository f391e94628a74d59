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

runtime::Task<Outcome> notify(Job job);
runtime::Task<Outcome> open_url(Job job);
runtime::Task<Outcome> open_app(Job job);
runtime::Task<Outcome> media(Job job);
runtime::Task<Outcome> set_volume(Job job);
runtime::Task<Outcome> clipboard(Job job);
runtime::Task<Outcome> lock_screen(Job job);
runtime::Task<Outcome> speak(Job job);
runtime::Task<Outcome> ring(Job job);

// Sets the volume; a level above 0 without a mute flag also unmutes a muted output.
Status apply_volume(const VolumeChange& change);

}  // namespace corvane::automations::actions
