#pragma once
// What the automations do to the desktop: the output volume, locking the session,
// speaking, and the active media player. Every call blocks (desktop tools, D-Bus) and
// keeps no state: run them on the blocking pool. Error texts are sentences for the user
// of the other device and go into the action's result unchanged.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/tools.hpp"
#include "platform/result.hpp"

namespace corvane::automations::os {

// The desktop tool runner (tools on PATH, running one for its output).
using desktop::has;
using desktop::run;

struct Volume {
    std::uint8_t level = 0;  // 0..150
    bool muted = false;
};

// The output volume from the first tool that answers (wpctl, pactl, amixer); none when
// no tool gave an answer.
std::optional<Volume> volume();

// Sets the level (0..100) and then the mute state with the first volume tool installed.
Status set_volume(std::optional<std::uint8_t> level, std::optional<bool> mute);

// Locks the session: loginctl, the screen-saver services, xdg-screensaver.
Status lock_screen();

// Says `text` with the first speech engine installed; `language` may be empty. Returns
// when the speech has ended (at most 120 s).
Status speak(std::string_view text, std::string_view language);

// Sends "play", "pause", "stop", "next", "previous" (anything else: play/pause) to the
// active MPRIS player; the player's display name.
Result<std::string> media(std::string_view command);

// The pieces, for tests.

// The first "%" of the text and the digits right before it, capped at 150.
std::optional<std::uint8_t> first_percent(std::string_view text);

// "Volume: 0.40 [MUTED]" of wpctl: the level and the mute flag, or none.
std::optional<Volume> read_wpctl(std::string_view output);

// How long the speech engine may speak.
inline constexpr std::chrono::seconds speech_limit{120};

}  // namespace corvane::automations::os
