#pragma once
// What the desktop actions read from their parameters, without side effects: the
// notification of "notify", the media command, the volume change, the clipboard text,
// the speech language and how long "ring" rings.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "automations/records.hpp"
#include "notify/service.hpp"
#include "platform/result.hpp"

namespace corvane::automations::actions {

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

}  // namespace corvane::automations::actions
