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

// The decisions, for tests.

// The notification a "notify" action shows, or the sentence why it shows none.
Result<notify::Cmd::Show> notification(const Incoming& incoming);

// The media command of the parameters ("play_pause" when none), or the refusal.
Result<std::string> media_command(const nlohmann::json& params);

// What "set_volume" changes: the level clamped to 0..100 and rounded, the mute flag.
struct VolumeChange {
    std::optional<std::uint8_t> level;
    std::optional<bool> mute;
};
Result<VolumeChange> volume_change(const nlohmann::json& params);
std::string volume_message(const VolumeChange& change);
// Sets the volume; a level above 0 without a mute flag also unmutes a muted output.
Status apply_volume(const VolumeChange& change);

// The text "clipboard" copies: a string as sent (white space kept), else the text reading.
std::string clipboard_text(const nlohmann::json& params);

// The language of "speak": only ASCII letters, digits, "_" and "-" are kept.
std::string speech_language(const nlohmann::json& params);

// How long "ring" rings: 120 s without the parameter, else 5..120 whole seconds.
struct RingPlan {
    int seconds = 120;
    bool stop_timer = false;  // a shorter ring is stopped by a timer of its own
};
RingPlan ring_plan(const nlohmann::json& params);

// Ringing this computer through the transfers' ring, set by the setup step. While unset
// (tests that run the runner alone) "ring" is answered as an action this version cannot run.
struct Ringer {
    std::function<void(const std::string& who)> ring_here;
    std::function<bool()> stop;
};
void set_ringer(Ringer ringer);

}  // namespace corvane::automations::actions
