/*
 * Tests the volume effectors against stub command-line tools in a temporary home, checking both
 * their results and the exact argument lists each stub received. Reading tries wpctl, then pactl,
 * then amixer. A wpctl that runs but prints something unreadable ends the reading, while a wpctl
 * that fails hands over to pactl. Setting uses only the first tool found, runs the level command
 * before the mute command, and stops at the first command that fails.
 */
#include <gtest/gtest.h>

#include "automations/os/effectors.hpp"
#include "support/stub_tools.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations::os {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// Each test gets a fresh temporary home and stubs rooted in it; members are built in declaration
// order, so home exists before tools uses its root.
class VolumeTools : public ::testing::Test {
protected:
    test::TempHome home;
    test::StubTools tools{home.root(), true};
};

// The digits must touch the first '%', so "a 50 % b 80%" gives nothing because the search never
// moves on to the later "80%". Readings above 150 come back as 150 ("230%"), and a number too
// large for 32 bits gives nothing.
TEST(FirstPercent, DigitsRightBeforeTheFirstPercentSign) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"level 64 [100%] [on]", 100},
        {"a: 7/45% b: 80%", 45},
        {"a 50 % b 80%", std::nullopt},  // the first "%" has a blank before it
        {"no percent here", std::nullopt},
        {"%", std::nullopt},
        {"Volume: front-left: 65536 / 100% / 0.00 dB", 100},
        {"230%", 150},
        {"99999999999%", std::nullopt},  // beyond 32 bits
        {"0%", 0},
    };
    for (const auto& [text, want] : cases) {
        auto got = first_percent(text);
        // The result is turned into an optional<int> so that it compares with the table whatever
        // integer type it holds.
        EXPECT_EQ(got ? std::optional<int>(*got) : std::nullopt, want) << text;
    }
}

TEST(ReadWpctl, LevelAndMute) {
    struct Case {
        const char* out;
        std::optional<int> level;
        bool muted;
    } cases[] = {
        {"Volume: 0.40 [MUTED]\n", 40, true},    {"Volume: 1.25\n", 125, false}, {"Volume: 2.00\n", 150, false},
        {"Volume: 0.335\n", 34, false},          {"Volume: -0.5\n", 0, false},   {"Volume:\n", std::nullopt, false},
        {"Volume: loud\n", std::nullopt, false}, {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto v = read_wpctl(c.out);
        // Presence must match before the values are compared; cases that expect no reading skip
        // the value checks.
        ASSERT_EQ(v.has_value(), c.level.has_value()) << c.out;
        if (!v) continue;
        EXPECT_EQ(v->level, *c.level) << c.out;
        EXPECT_EQ(v->muted, c.muted) << c.out;
    }
}

// Once wpctl gives a reading, pactl is never asked, so only one call is recorded.
TEST_F(VolumeTools, ReadsWpctlFirst) {
    tools.add("wpctl", "Volume: 0.40 [MUTED]\n");
    tools.add("pactl", "Volume: front-left: 65536 / 100% / 0.00 dB\n");
    auto v = volume();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->level, 40);
    EXPECT_TRUE(v->muted);
    EXPECT_EQ(tools.calls(), (Calls{{"wpctl", "get-volume", "@DEFAULT_AUDIO_SINK@"}}));
}

// Here wpctl succeeds but its output can't be read, and that is final: pactl is not tried.
TEST_F(VolumeTools, UnreadableWpctlEndsTheReading) {
    tools.add("wpctl", "something else\n");
    tools.add("pactl", "Volume: front-left: 65536 / 100% / 0.00 dB\n");
    EXPECT_FALSE(volume());
    EXPECT_TRUE(tools.calls_of("pactl").empty());
}

TEST_F(VolumeTools, FailingWpctlFallsBackToPactl) {
    // This wpctl fails with a message, so the reading moves on to pactl.
    tools.add("wpctl", "", 1, "no PipeWire");
    // The script answers the volume and mute queries differently, so pactl needs two calls: volume
    // first, then mute.
    tools.script(
        "pactl",
        R"(case "$1" in get-sink-volume) echo 'Volume: front-left: 42598 /  65% / -11.23 dB';; get-sink-mute) echo 'Mute: yes';; esac)");
    auto v = volume();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->level, 65);
    EXPECT_TRUE(v->muted);
    EXPECT_EQ(tools.calls_of("pactl"),
              (Calls{{"get-sink-volume", "@DEFAULT_SINK@"}, {"get-sink-mute", "@DEFAULT_SINK@"}}));
}

// A failing mute query leaves the reading in place and counts as unmuted, instead of failing the
// whole reading.
TEST_F(VolumeTools, PactlMuteFailureReadsAsUnmuted) {
    tools.script("pactl", R"(case "$1" in get-sink-volume) echo 'Volume: 30%';; *) exit 1;; esac)");
    auto v = volume();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->level, 30);
    EXPECT_FALSE(v->muted);
}

// The level comes from first_percent on the "[100%]" field, and "[off]" reads as muted.
TEST_F(VolumeTools, AmixerLast) {
    tools.add("amixer", "Simple mixer control 'Master',0\n  Mono: Playback 64 [100%] [-0.00dB] [off]\n");
    auto v = volume();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->level, 100);
    EXPECT_TRUE(v->muted);
    EXPECT_EQ(tools.calls(), (Calls{{"amixer", "get", "Master"}}));
}

// With no stub installed, reading gives nothing and setting fails with a sentence naming all three
// tools.
TEST_F(VolumeTools, NoToolNoVolume) {
    EXPECT_FALSE(volume());
    auto r = set_volume(40, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No volume control found (wpctl, pactl or amixer)");
}

// wpctl takes the level as a fraction with two decimals (45 becomes "0.45", 100 becomes "1.00")
// and mute as "1" or "0". pactl takes "45%", and amixer takes "7%" with the words mute and unmute.
// A part left empty sends no command, and with both empty nothing runs at all, yet the call still
// succeeds.
TEST_F(VolumeTools, SetVolumeArgumentsPerTool) {
    struct Case {
        const char* tool;
        std::optional<std::uint8_t> level;
        std::optional<bool> mute;
        Calls calls;
    } cases[] = {
        {"wpctl",
         45,
         true,
         {{"set-volume", "@DEFAULT_AUDIO_SINK@", "0.45"}, {"set-mute", "@DEFAULT_AUDIO_SINK@", "1"}}},
        {"wpctl", 100, std::nullopt, {{"set-volume", "@DEFAULT_AUDIO_SINK@", "1.00"}}},
        {"wpctl",
         0,
         false,
         {{"set-volume", "@DEFAULT_AUDIO_SINK@", "0.00"}, {"set-mute", "@DEFAULT_AUDIO_SINK@", "0"}}},
        {"pactl", 45, false, {{"set-sink-volume", "@DEFAULT_SINK@", "45%"}, {"set-sink-mute", "@DEFAULT_SINK@", "0"}}},
        {"amixer", 7, true, {{"-q", "sset", "Master", "7%"}, {"-q", "sset", "Master", "mute"}}},
        {"amixer", std::nullopt, false, {{"-q", "sset", "Master", "unmute"}}},
        {"amixer", std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // Each case builds its own home and stubs so that only that case's tool exists and its
        // calls don't mix with earlier cases.
        test::TempHome own;
        test::StubTools stubs(own.root(), true);
        stubs.add(c.tool, "");
        EXPECT_TRUE(set_volume(c.level, c.mute).ok()) << c.tool;
        EXPECT_EQ(stubs.calls_of(c.tool), c.calls) << c.tool;
    }
}

// After wpctl's set-volume fails, neither its set-mute nor pactl runs, and the error is "wpctl
// failed: " followed by the tool's message.
TEST_F(VolumeTools, SetVolumeUsesOnlyTheFirstToolAndStopsAtTheFirstFailure) {
    tools.add("wpctl", "", 1, "Failed to connect to PipeWire");
    tools.add("pactl", "");
    auto r = set_volume(50, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "wpctl failed: Failed to connect to PipeWire");
    EXPECT_EQ(tools.calls(), (Calls{{"wpctl", "set-volume", "@DEFAULT_AUDIO_SINK@", "0.50"}}));
}

// set-volume succeeds and only set-mute fails; that later failure becomes the result.
TEST_F(VolumeTools, MuteFailureIsTheResult) {
    tools.script("wpctl", R"([ "$1" = set-mute ] && { echo 'no sink' >&2; exit 1; }; exit 0)");
    auto r = set_volume(50, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "wpctl failed: no sink");
}

// With PATH unset, has() finds no program, not even sh, so every effector reports that no tool is
// installed.
TEST(PathUnset, NothingIsFound) {
    const std::string old = getenv("PATH");
    unsetenv("PATH");
    EXPECT_FALSE(has("sh"));
    EXPECT_FALSE(volume());
    EXPECT_EQ(set_volume(10, std::nullopt).error(), "No volume control found (wpctl, pactl or amixer)");
    EXPECT_EQ(speak("hello", "").error(), "No speech engine installed (install speech-dispatcher or espeak-ng)");
    // PATH is put back so that later tests can find their stubs again.
    setenv("PATH", old.c_str(), 1);
}

}  // namespace
}  // namespace corvane::automations::os
