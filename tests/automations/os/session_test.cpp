// Locking, the lock probe, speech and media control, against stub tools and fake
// services on a private session bus.
#include <gtest/gtest.h>

#include "automations/os/effectors.hpp"
#include "automations/os/probes.hpp"
#include "support/fake_bus_peer.hpp"
#include "support/fake_mpris.hpp"
#include "support/session_bus.hpp"
#include "support/stub_tools.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations::os {
namespace {

using Calls = std::vector<std::vector<std::string>>;
using test::FakeBusPeer;

// Each interface name also serves as the fake peer's bus name.
constexpr const char* fd_iface = "org.freedesktop.ScreenSaver";
constexpr const char* gnome_iface = "org.gnome.ScreenSaver";

class Desktop : public ::testing::Test {
protected:
    test::TempHome home;
    test::SessionBus bus;
    test::StubTools tools{home.root(), true};
};

// Flattens a fake's recorded calls to "object method", so their order can be compared.
std::vector<std::string> methods(const FakeBusPeer& peer) {
    std::vector<std::string> out;
    for (const auto& c : peer.calls()) out.push_back(c.object + " " + c.method);
    return out;
}

// A successful loginctl lock-session ends the attempt before any screensaver is asked.
TEST_F(Desktop, LockPrefersLoginctl) {
    tools.add("loginctl", "");
    FakeBusPeer saver(fd_iface);
    EXPECT_TRUE(lock_screen().ok());
    EXPECT_EQ(tools.calls(), (Calls{{"loginctl", "lock-session"}}));
    EXPECT_TRUE(saver.calls().empty());
}

// loginctl exits 1. The freedesktop saver then fails at /ScreenSaver and succeeds at
// /org/freedesktop/ScreenSaver, so GNOME's is never asked.
TEST_F(Desktop, LockTriesTheScreenSaversInOrder) {
    tools.add("loginctl", "", 1, "no session");
    FakeBusPeer saver(fd_iface);
    FakeBusPeer gnome(gnome_iface);
    saver.fail("/ScreenSaver", fd_iface, "Lock");
    saver.reply("/org/freedesktop/ScreenSaver", fd_iface, "Lock");
    EXPECT_TRUE(lock_screen().ok());
    EXPECT_EQ(methods(saver), (std::vector<std::string>{"/ScreenSaver Lock", "/org/freedesktop/ScreenSaver Lock"}));
    EXPECT_TRUE(gnome.calls().empty());
}

// With no loginctl stub, GNOME's Lock is used. Once that fails, xdg-screensaver lock is the last
// way tried.
TEST_F(Desktop, LockFallsBackToGnomeThenXdgScreensaver) {
    FakeBusPeer gnome(gnome_iface);
    gnome.reply("/org/gnome/ScreenSaver", gnome_iface, "Lock");
    EXPECT_TRUE(lock_screen().ok());
    EXPECT_EQ(methods(gnome), (std::vector<std::string>{"/org/gnome/ScreenSaver Lock"}));

    gnome.fail("/org/gnome/ScreenSaver", gnome_iface, "Lock");
    tools.add("xdg-screensaver", "");
    EXPECT_TRUE(lock_screen().ok());
    EXPECT_EQ(tools.calls(), (Calls{{"xdg-screensaver", "lock"}}));
}

// When every way fails, including xdg-screensaver exiting 4, the error is one fixed message rather
// than a tool's output.
TEST_F(Desktop, LockWithNoWay) {
    tools.add("xdg-screensaver", "", 4, "no screensaver");
    auto r = lock_screen();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Couldn't find a way to lock the screen here");
}

// The bus address points at a socket that does not exist. The error is then the bus connection
// message, and screen_locked gives nullopt. The real address is restored before asserting.
TEST_F(Desktop, LockWithoutASessionBusTellsTheBusError) {
    const std::string address = getenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.root() / "no-bus").string()).c_str(), 1);
    auto r = lock_screen();
    EXPECT_FALSE(screen_locked().has_value());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Could not connect: No such file or directory");
}

// Order: freedesktop at /ScreenSaver, then GNOME, then freedesktop's long path. A non-boolean
// answer is skipped. The first round stops at GNOME's true; the second falls through to the long
// path's false, as the recorded calls show.
TEST_F(Desktop, ScreenLockedAsksFreedesktopThenGnomeThenTheLongPath) {
    EXPECT_FALSE(screen_locked().has_value());

    FakeBusPeer saver(fd_iface);
    FakeBusPeer gnome(gnome_iface);
    // The first answers with a string: not a lock state.
    saver.reply("/ScreenSaver", fd_iface, "GetActive", g_variant_new("(s)", "yes"));
    saver.reply("/org/freedesktop/ScreenSaver", fd_iface, "GetActive", g_variant_new("(b)", FALSE));
    gnome.reply("/org/gnome/ScreenSaver", gnome_iface, "GetActive", g_variant_new("(b)", TRUE));
    EXPECT_EQ(screen_locked(), std::optional<bool>(true));

    gnome.fail("/org/gnome/ScreenSaver", gnome_iface, "GetActive");
    EXPECT_EQ(screen_locked(), std::optional<bool>(false));
    EXPECT_EQ(methods(saver), (std::vector<std::string>{"/ScreenSaver GetActive", "/ScreenSaver GetActive",
                                                        "/org/freedesktop/ScreenSaver GetActive"}));
}

// spd-say wins when present; it gets -l only for a non-empty language and -w to wait. espeak-ng
// and espeak take the language with -v. "--" comes before the text in every case, so text such as
// "-rf me" is not read as options.
TEST_F(Desktop, SpeakWithTheFirstEngine) {
    struct Case {
        std::vector<const char*> installed;
        const char* language;
        std::string text;
        Calls calls;
    } cases[] = {
        {{"spd-say", "espeak-ng"}, "de", "Hallo", {{"spd-say", "-l", "de", "-w", "--", "Hallo"}}},
        {{"spd-say"}, "", "-rf me", {{"spd-say", "-w", "--", "-rf me"}}},
        {{"espeak-ng", "espeak"}, "en-gb", "hi", {{"espeak-ng", "-v", "en-gb", "--", "hi"}}},
        {{"espeak"}, "", "hi", {{"espeak", "--", "hi"}}},
    };
    for (const auto& c : cases) {
        test::TempHome own;
        test::StubTools stubs(own.root(), true);
        for (const char* engine : c.installed) stubs.add(engine, "", 0);
        EXPECT_TRUE(speak(c.text, c.language).ok());
        EXPECT_EQ(stubs.calls(), c.calls);
    }
}

// spd-say exits 1, yet speak succeeds and espeak-ng is not run: only the first engine found runs,
// and its status is not checked.
TEST_F(Desktop, SpeechFailuresOfTheEngineAreNotLookedAt) {
    tools.add("spd-say", "", 1, "speech-dispatcher is not running");
    tools.add("espeak-ng", "");
    EXPECT_TRUE(speak("hi", "").ok());
    EXPECT_TRUE(tools.calls_of("espeak-ng").empty());
}

// Only the Playing player gets commands, and the result is its name. The lower-case names map to
// MPRIS methods, and "Pause" with a capital, which is not one of them, is sent as PlayPause.
TEST_F(Desktop, MediaSendsTheCommandToTheActivePlayer) {
    test::FakeMpris stopped("stopped", "Stopped Player");
    test::FakeMpris paused("paused", "Paused Player");
    test::FakeMpris playing("playing", "Playing Player");
    paused.set_status("Paused");
    playing.set_status("Playing");
    const std::pair<const char*, const char*> cases[] = {
        {"play", "Play"},         {"pause", "Pause"},          {"stop", "Stop"},       {"next", "Next"},
        {"previous", "Previous"}, {"play_pause", "PlayPause"}, {"Pause", "PlayPause"},
    };
    std::vector<std::string> sent;
    for (const auto& [command, method] : cases) {
        auto r = media(command);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, "Playing Player");
        sent.push_back(method);
    }
    EXPECT_EQ(playing.commands(), sent);
    EXPECT_TRUE(paused.commands().empty());
    EXPECT_TRUE(stopped.commands().empty());
}

// With nothing playing, a lone player is used. A player with track metadata beats it, and a Paused
// one beats both.
TEST_F(Desktop, MediaChoosesPausedThenATrackThenTheFirst) {
    test::FakeMpris first("aaa", "First");
    EXPECT_EQ(*media("next"), "First");
    test::FakeMpris with_track("bbb", "With Track");
    test::FakeTrack song;
    song.title = "Song";
    with_track.set_track(song);
    EXPECT_EQ(*media("next"), "With Track");
    test::FakeMpris paused("ccc", "Paused");
    paused.set_status("Paused");
    EXPECT_EQ(*media("next"), "Paused");
    EXPECT_EQ(paused.commands(), (std::vector<std::string>{"Next"}));
}

// No players gives a fixed message. A refused command gives the player's name followed by the
// player's own error text.
TEST_F(Desktop, MediaFailures) {
    auto none = media("play");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Nothing is playing on this computer");

    test::FakeMpris player("vlc", "VLC media player");
    player.set_status("Playing");
    player.refuse_commands("Not now");
    auto refused = media("next");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "VLC media player didn't take it: Not now");
}

}  // namespace
}  // namespace corvane::automations::os
