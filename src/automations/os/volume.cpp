/*
 * Reads and sets the default output's volume by running wpctl, pactl or amixer and parsing their
 * text output. volume() tries the tools in that order when reading. set_volume() picks the first
 * installed entry of tools and builds the arguments through that entry's functions. Levels are
 * percents, capped at 150 when read.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "automations/os/effectors.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::os {
namespace {

std::vector<std::string_view> split_blanks(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    // Blanks are the space and the ASCII controls from tab through carriage return.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < s.size()) {
        while (i < s.size() && blank(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !blank(s[i])) ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// A decimal floating-point number, the whole word: optional sign, digits, point, exponent,
// or the words for infinity and not-a-number. Independent of the locale.
std::optional<float> parse_float(std::string_view word) {
    // from_chars does not accept a leading '+', so it is removed first; "+" alone then fails as
    // empty.
    if (word.starts_with('+')) word.remove_prefix(1);
    float value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
    return value;
}

// wpctl takes a fraction of full volume: level 75 gives "0.75", 150 gives "1.50" and 5 gives
// "0.05".
std::string two_decimals(std::uint8_t level) { return fmt::format("{}.{:02}", level / 100, level % 100); }

struct Tool {
    const char* name;
    std::vector<std::string> (*level_args)(std::uint8_t);
    std::vector<std::string> (*mute_args)(bool);
};

// Order matters: set_volume uses the first installed entry, so wpctl wins over pactl, and pactl
// wins over amixer.
const Tool tools[] = {
    {"wpctl",
     [](std::uint8_t level) {
         return std::vector<std::string>{"set-volume", "@DEFAULT_AUDIO_SINK@", two_decimals(level)};
     },
     [](bool mute) {
         return std::vector<std::string>{"set-mute", "@DEFAULT_AUDIO_SINK@", mute ? "1" : "0"};
     }},
    {"pactl",
     [](std::uint8_t level) {
         return std::vector<std::string>{"set-sink-volume", "@DEFAULT_SINK@", fmt::format("{}%", level)};
     },
     [](bool mute) {
         return std::vector<std::string>{"set-sink-mute", "@DEFAULT_SINK@", mute ? "1" : "0"};
     }},
    {"amixer",
     [](std::uint8_t level) {
         return std::vector<std::string>{"-q", "sset", "Master", fmt::format("{}%", level)};
     },
     [](bool mute) {
         return std::vector<std::string>{"-q", "sset", "Master", mute ? "mute" : "unmute"};
     }},
};

}  // namespace

std::optional<std::uint8_t> first_percent(std::string_view text) {
    const auto at = text.find('%');
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t start = at;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    if (start == at) return std::nullopt;
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + at, n);
    if (ec != std::errc() || end != text.data() + at) return std::nullopt;
    // Levels above 150 are read as 150. A number too large for 32 bits fails in from_chars and
    // gives none.
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(n, 150));
}

std::optional<Volume> read_wpctl(std::string_view output) {
    const auto words = split_blanks(output);
    if (words.size() < 2) return std::nullopt;
    auto v = parse_float(words[1]);
    if (!v) return std::nullopt;
    // The second word is the fraction: "Volume: 0.456 [MUTED]" gives round(45.6) = 46 and muted.
    // NaN becomes 0, and negatives and infinities are clamped into 0..150.
    float scaled = std::round(*v * 100.0f);
    if (std::isnan(scaled)) scaled = 0;
    scaled = std::clamp(scaled, 0.0f, 150.0f);
    return Volume{.level = static_cast<std::uint8_t>(scaled), .muted = output.find("MUTED") != std::string_view::npos};
}

std::optional<Volume> volume() {
    if (has("wpctl")) {
        // Once wpctl runs, its reading is final even when it cannot be parsed; only a failed run
        // falls through to pactl.
        if (auto out = run("wpctl", {"get-volume", "@DEFAULT_AUDIO_SINK@"})) return read_wpctl(*out);
    }
    if (has("pactl")) {
        if (auto out = run("pactl", {"get-sink-volume", "@DEFAULT_SINK@"})) {
            auto level = first_percent(*out);
            if (!level) return std::nullopt;
            auto mute = run("pactl", {"get-sink-mute", "@DEFAULT_SINK@"});
            // A failed mute query counts as not muted.
            return Volume{.level = *level, .muted = mute && mute->find("yes") != std::string::npos};
        }
    }
    if (has("amixer")) {
        if (auto out = run("amixer", {"get", "Master"})) {
            auto level = first_percent(*out);
            if (!level) return std::nullopt;
            return Volume{.level = *level, .muted = out->find("[off]") != std::string::npos};
        }
    }
    return std::nullopt;
}

Status set_volume(std::optional<std::uint8_t> level, std::optional<bool> mute) {
    const auto tool = std::find_if(std::begin(tools), std::end(tools), [](const Tool& t) { return has(t.name); });
    if (tool == std::end(tools)) return error("No volume control found (wpctl, pactl or amixer)");
    if (level) {
        // The level is set before the mute. A failed level run returns at once and leaves the mute
        // unchanged.
        if (auto r = run(tool->name, tool->level_args(*level)); !r) return error(r.error());
    }
    if (mute) {
        if (auto r = run(tool->name, tool->mute_args(*mute)); !r) return error(r.error());
    }
    return {};
}

}  // namespace corvane::automations::os
