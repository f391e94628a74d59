// The ring sound, computed bit-exactly: single precision, each step rounded, in a fixed
// order. This file is compiled without floating-point contraction (no fused multiply-
// add), which would round differently and change the file.
#include "ring/sound.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "notify/private_files.hpp"

namespace corvane::ring {
namespace {

constexpr std::uint32_t kRate = 22050;
constexpr int kTone = 2646;  // 120 ms
constexpr int kPause = 882;  // 40 ms
constexpr int kRepeats = 4;
constexpr int kTail = 22050;  // 1 s of silence
constexpr std::uint32_t kSamples = kRepeats * (2 * kTone + 2 * kPause) + kTail;

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::int16_t sample(int k, int n, float f) {
    float t = static_cast<float>(k) / 22050.0f;
    float e = static_cast<float>(std::min(k, n - k)) / 110.25f;
    e = std::min(e, 1.0f);
    float x = t * f;
    float a = std::sin(x * 6.2831855f) * 0.8f;
    float b = std::sin((x * 3.0f) * 6.2831855f) * 0.2f;
    float s = ((b + a) * e) * 0.9f;
    float v = std::clamp(s * 32767.0f, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(v);  // truncates toward zero
}

void tone(std::string& out, float f) {
    for (int k = 0; k < kTone; ++k) put16(out, static_cast<std::uint16_t>(sample(k, kTone, f)));
}
void silence(std::string& out, int n) { out.append(static_cast<std::size_t>(n) * 2, '\0'); }

}  // namespace

std::string wav() {
    std::string out;
    out.reserve(kWavSize);
    const std::uint32_t data = kSamples * 2;
    out += "RIFF";
    put32(out, 36 + data);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // one channel
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, data);
    for (int r = 0; r < kRepeats; ++r) {
        tone(out, 1320.0f);
        silence(out, kPause);
        tone(out, 990.0f);
        silence(out, kPause);
    }
    silence(out, kTail);
    return out;
}

Result<std::filesystem::path> sound_file() {
    auto folder = notify::pictures_folder();
    if (!folder) return error(folder.error());
    auto path = *folder / kSoundName;
    struct stat st {};
    // Reused only when it is plainly ours: a regular file (not a link) of the right size.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        static_cast<std::size_t>(st.st_size) == kWavSize) {
        return path;
    }
    return notify::write_private_file(kSoundName, wav());
}

}  // namespace corvane::ring
