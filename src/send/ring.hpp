#pragma once
// Ringing this computer: a generated two-tone sound played over and over through the
// first sound player that works, until a stop or 120 s after the latest ring request.
// The ring state is process-wide; the module knows nothing of notifications or the tray:
// the hook, set at start-up, tells them when ringing starts or stops.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace corvane::send {

// Starts ringing this computer, or rings it again (the 120 s limit starts anew), shows
// the ringing notification naming `from`, and brings up the main window.
void ring_here(const std::string& from);

}  // namespace corvane::send

namespace corvane::send::ring {

// Rings, or rings again: every call restarts the limit; only a ringing that starts anew
// calls the hook, writes the sound file when needed and starts a player.
void start();

// Stops ringing (the player is killed at once); true when this computer was ringing.
// Any thread.
bool stop();

// True while this computer rings.
bool ringing();

// Called, with no ring lock held, when ringing starts anew and when a stop ends it. Set
// once; later calls are ignored.
void set_hook(std::function<void()> hook);

struct Times {
    std::chrono::milliseconds limit{120'000};  // a ring request stops by itself after this
    std::chrono::milliseconds poll{100};       // how often the player is looked at
    std::chrono::milliseconds fail_fast{500};  // a player failing sooner is replaced by the next
};
// For tests: shorter times for the rings that follow.
void set_times(Times times);

struct Player {
    const char* program;
    std::vector<std::string> args;  // before the file's path
};
// Tried in this order.
const std::array<Player, 3>& players();

// The ring sound: a 44-byte WAV header and 50274 16-bit mono samples at 22050 Hz.
std::string wav();
inline constexpr std::size_t kWavSize = 100'592;
inline constexpr const char* kSoundName = "corvane-ring.wav";

// The sound file in the user's private folder, written when it is missing or not a
// regular file of ours of the right size.
Result<std::filesystem::path> sound_file();

}  // namespace corvane::send::ring
