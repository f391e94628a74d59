#pragma once
// The ring sound: generated bit for bit, and kept as a file in the user's private folder
// for the sound players.
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace corvane::ring {

// A 44-byte WAV header and 50274 16-bit mono samples at 22050 Hz.
std::string wav();
inline constexpr std::size_t kWavSize = 100'592;
inline constexpr const char* kSoundName = "corvane-ring.wav";

// The sound file in the user's private folder, written when it is missing or not a
// regular file of ours of the right size.
Result<std::filesystem::path> sound_file();

}  // namespace corvane::ring
