#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "automations/actions/desktop.hpp"
#include "automations/actions/runner.hpp"
#include "support/fake_mpris.hpp"
#include "support/session_bus.hpp"
#include "support/stub_tools.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations::actions {
namespace {

using nlohmann::json;
using Calls = std::vector<std::vector<std::string>>;

Incoming action(std::string type, json params) {
    Incoming in;
    in.id = 77;
    in.automation = "Morning";
    in.type = std::move(type);
    in.params = std::move(params);
    return in;
}

Outcome run_action(const Incoming& in, Config config = {}, Reach reach = {}) {
    auto state = std::make_shared<AppState>(std::move(config));
    return runtime::block_on(run(std::make_shared<Engine>(state, std::move(reach)), in));
}

TEST(Notify, WhatIsShown) {
    struct Case {
        json params;
        std::string key, title, body;
        std::optional<std::string> click;
        int priority;
    } cases[] = {
        {{{"message", "Coffee is ready"}}, "corvane-auto-77", "Morning", "Coffee is ready", std::nullopt, 3},
        {{{"title", "T"}, {"key", "k"}, {"priority", 0}}, "corvane-auto-key-k", "T", "", std::nullopt, 1},
        {{{"title", "T"}, {"priority", "9"}}, "corvane-auto-77", "T", "", std::nullopt, 5},
        {{{"title", "T"}, {"priority", "2.5"}}, "corvane-auto-77", "T", "", std::nullopt, 2},
        {{{"title", "T"}, {"priority", 4.9}}, "corvane-auto-77", "T", "", std::nullopt, 4},
        {{{"title", "T"}, {"priority", "high"}}, "corvane-auto-77", "T", "", std::nullopt, 3},
        {{{"title", "T"}, {"click", "javascript:x"}, {"url", "https://x"}},
         "corvane-auto-77",
         "T",
         "",
         std::nullopt,
         3},
        {{{"title", "T"}, {"url", "https://example.org/a"}}, "corvane-auto-77", "T", "", "https://example.org/a", 3},
        {{{"title", 42}}, "corvane-auto-77", "42", "", std::nullopt, 3},
    };
    for (const auto& c : cases) {
        auto show = notification(action("notify", c.params));
        ASSERT_TRUE(show.ok()) << c.params;
        EXPECT_EQ(show->key, c.key) << c.params;
        EXPECT_EQ(show->title, c.title) << c.params;
        EXPECT_EQ(show->body, c.body) << c.params;
        EXPECT_EQ(show->target.click, c.click) << c.params;
        EXPECT_TRUE(show->target.actions.empty());
        EXPECT_FALSE(show->target.local);
        EXPECT_EQ(show->priority, c.priority) << c.params;
    }
    auto empty = notification(action("notify", {{"title", "  "}}));
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "Nothing to show: the title and message are empty");
}

TEST(Media, Commands) {
    EXPECT_EQ(*media_command(json::object()), "play_pause");
    EXPECT_EQ(*media_command({{"command", " next "}}), "next");
    EXPECT_EQ(media_command({{"command", "Next"}}).error(), "Unknown media command \u201cNext\u201d");
}

TEST(Volume, ChangesAndMessages) {
    struct Case {
        json params;
        std::optional<int> level;
        std::optional<bool> mute;
        std::string message;
    } cases[] = {
        {{{"level", 150}}, 100, std::nullopt, "Volume 100%"},
        {{{"level", 33.5}}, 34, std::nullopt, "Volume 34%"},
        {{{"level", "-3"}}, 0, std::nullopt, "Volume 0%"},
        {{{"level", "40%"}, {"mute", true}}, 40, true, "Volume 40%, muted"},
        {{{"level", 40}, {"mute", "off"}}, 40, false, "Volume 40%, unmuted"},
        {{{"mute", "yes"}}, std::nullopt, true, "Muted"},
        {{{"mute", "off"}}, std::nullopt, false, "Unmuted"},
        {{{"level", 20}, {"mute", "maybe"}}, 20, std::nullopt, "Volume 20%"},
    };
    for (const auto& c : cases) {
        auto change = volume_change(c.params);
        ASSERT_TRUE(change.ok()) << c.params;
        EXPECT_EQ(change->level ? std::optional<int>(*change->level) : std::nullopt, c.level) << c.params;
        EXPECT_EQ(change->mute, c.mute) << c.params;
        EXPECT_EQ(volume_message(*change), c.message) << c.params;
    }
    EXPECT_EQ(volume_change({{"mute", "maybe"}}).error(), "Nothing to change: give a level or mute");
}

TEST(Parameters, ClipboardSpeechAndRing) {
    EXPECT_EQ(clipboard_text({{"text", "  a  "}}), "  a  ");
    EXPECT_EQ(clipboard_text({{"text", 5}}), "5");
    EXPECT_EQ(clipboard_text(json::object()), "");
    EXPECT_EQ(clipboard_text({{"text", std::string(20005, 'x')}}).size(), 20000u);

    EXPECT_EQ(speech_language({{"language", "en US"}}), "enUS");
    EXPECT_EQ(speech_language({{"language", "日本"}}), "");
    EXPECT_EQ(speech_language({{"language", "pt_BR-x"}}), "pt_BR-x");

    const std::pair<json, std::pair<int, bool>> rings[] = {
        {json::object(), {120, false}},     {{{"seconds", 3}}, {5, true}},       {{{"seconds", 500}}, {120, false}},
        {{{"seconds", "30%"}}, {30, true}}, {{{"seconds", 119.9}}, {119, true}}, {{{"seconds", "ten"}}, {120, false}},
    };
    for (const auto& [params, want] : rings) {
        auto plan = ring_plan(params);
        EXPECT_EQ(plan.seconds, want.first) << params;
        EXPECT_EQ(plan.stop_timer, want.second) << params;
    }
}

class DesktopActions : public ::testing::Test {
protected:
    DesktopActions() { setenv("XDG_DATA_DIRS", (home.root() / "no-such-folder").c_str(), 1); }
    ~DesktopActions() override { unsetenv("XDG_DATA_DIRS"); }
    test::TempHome home;
    test::StubTools tools{home.root(), true};
};

TEST_F(DesktopActions, RaisingAMutedVolumeUnmutesIt) {
    tools.script("wpctl", R"([ "$1" = get-volume ] && echo 'Volume: 0.10 [MUTED]'; exit 0)");
    auto out = run_action(action("set_volume", {{"level", 40}}));
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.message, "Volume 40%");
    EXPECT_EQ(tools.calls_of("wpctl"), (Calls{{"get-volume", "@DEFAULT_AUDIO_SINK@"},
                                              {"set-volume", "@DEFAULT_AUDIO_SINK@", "0.40"},
                                              {"set-mute", "@DEFAULT_AUDIO_SINK@", "0"}}));
}

TEST_F(DesktopActions, ALevelOfZeroOrAGivenMuteDoesNotReadTheVolume) {
    tools.add("wpctl", "Volume: 0.10 [MUTED]\n");
    EXPECT_TRUE(run_action(action("set_volume", {{"level", "-3"}})).ok);
    EXPECT_TRUE(run_action(action("set_volume", {{"level", 50}, {"mute", true}})).ok);
    EXPECT_EQ(tools.calls_of("wpctl"), (Calls{{"set-volume", "@DEFAULT_AUDIO_SINK@", "0.00"},
                                              {"set-volume", "@DEFAULT_AUDIO_SINK@", "0.50"},
                                              {"set-mute", "@DEFAULT_AUDIO_SINK@", "1"}}));
}

TEST_F(DesktopActions, ToolErrorsBecomeTheMessage) {
    tools.add("wpctl", "", 1, "Failed to connect to PipeWire");
    auto out = run_action(action("set_volume", {{"mute", true}}));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, "wpctl failed: Failed to connect to PipeWire");
}

TEST_F(DesktopActions, SpeakLockAndOpenApp) {
    tools.add("espeak-ng", "");
    tools.add("loginctl", "");
    tools.add("gio", "");
    auto said = run_action(action("speak", {{"text", "-hello"}, {"language", "en US"}}));
    EXPECT_TRUE(said.ok);
    EXPECT_EQ(said.message, "Said it");
    EXPECT_EQ(run_action(action("speak", {{"text", " "}})).message, "Nothing to say: the text is empty");
    EXPECT_EQ(run_action(action("lock_screen", json::object())).message, "Locked");

    std::filesystem::create_directories(home.root() / ".local/share/applications");
    std::ofstream(home.root() / ".local/share/applications/calc.desktop")
        << "[Desktop Entry]\nType=Application\nName=Calculator\nExec=calc\n";
    auto opened = run_action(action("open_app", {{"app", "calc"}}));
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.message, "Opened Calculator");
    EXPECT_EQ(run_action(action("open_app", {{"app", ""}})).message, "Which app? The app name is empty");
    EXPECT_EQ(run_action(action("open_app", {{"app", 42}})).message, "Couldn't find an app called \u201c42\u201d");

    EXPECT_EQ(tools.calls(),
              (Calls{{"espeak-ng", "-v", "enUS", "--", "-hello"},
                     {"loginctl", "lock-session"},
                     {"gio", "launch", (home.root() / ".local/share/applications/calc.desktop").string()}}));
}

TEST_F(DesktopActions, OpenUrlTakesOnlyWebLinks) {
    tools.add("xdg-open", "");
    EXPECT_EQ(run_action(action("open_url", {{"url", "ftp://x"}})).message, "Only http and https links can be opened");
    EXPECT_EQ(run_action(action("open_url", {{"url", "https://x/" + std::string(2040, 'a')}})).message,
              "Only http and https links can be opened");
    auto opened = run_action(action("open_url", {{"url", "https://example.org"}}));
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.message, "Opened in the browser");
}

TEST(MediaAction, ReachesTheActivePlayer) {
    test::TempHome home;
    test::SessionBus bus;
    test::FakeMpris player("vlc", "VLC media player");
    player.set_status("Playing");
    auto out = run_action(action("media", json::object()));
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.message, "play/pause (VLC media player)");
    EXPECT_EQ(run_action(action("media", {{"command", "next"}})).message, "next (VLC media player)");
    EXPECT_EQ(player.commands(), (std::vector<std::string>{"PlayPause", "Next"}));
    EXPECT_EQ(run_action(action("media", {{"command", "Next"}})).message, "Unknown media command \u201cNext\u201d");
}

TEST_F(DesktopActions, RingWithoutARingerIsNotPretended) {
    auto out = run_action(action("ring", json::object()));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, "This version of the desktop app can't do \u201cring\u201d");
}

TEST_F(DesktopActions, RingStopsAShortRingByItself) {
    std::promise<std::string> rung;
    std::promise<void> stopped;
    Reach reach;
    reach.ringer = Ringer{[&](const std::string& who) { rung.set_value(who); },
                          [&] {
                              stopped.set_value();
                              return true;
                          }};
    auto out = run_action(action("ring", {{"seconds", 3}}), {}, std::move(reach));
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.message, "Ringing for 5 seconds");
    EXPECT_EQ(rung.get_future().get(), "Morning");
    EXPECT_EQ(stopped.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace corvane::automations::actions
