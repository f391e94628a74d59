// Ringing this computer: the generated sound bit for bit, the sound file in the private
// folder, stub sound players first on PATH (order, failures, none at all), the limit
// with injected times, and the ringing notification on a fake notification server whose
// "Stop" button stops the player.
#include <fcntl.h>
#include <openssl/sha.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "notify/buttons.hpp"
#include "notify/service.hpp"
#include "ring/ring.hpp"
#include "ring/sound.hpp"
#include "support/fake_notification_server.hpp"
#include "support/session_bus.hpp"
#include "support/stub_tools.hpp"
#include "support/temp_home.hpp"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::int16_t sample_at(const std::string& wav, std::size_t index) {
    auto lo = static_cast<unsigned char>(wav[44 + 2 * index]);
    auto hi = static_cast<unsigned char>(wav[44 + 2 * index + 1]);
    return static_cast<std::int16_t>(lo | (hi << 8));
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string out;
    for (unsigned char c : digest) out += fmt::format("{:02x}", c);
    return out;
}

// Every hook call, with the ringing state it saw and when.
struct HookLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<bool, Clock::time_point>> calls;

    void record() {
        {
            std::lock_guard lock(mutex);
            calls.emplace_back(ring::ringing(), Clock::now());
        }
        changed.notify_all();
    }
    // Waits for the n-th call (from 1) and returns it.
    std::pair<bool, Clock::time_point> wait(std::size_t n) {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 20s, [&] { return calls.size() >= n; })) throw std::runtime_error("no hook call");
        return calls[n - 1];
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

HookLog* hooks = nullptr;

// The program's desktop: a private bus with a notification server, a temporary home,
// and standard error in a file.
struct Desktop {
    test::TempHome home;
    test::SessionBus bus;
    test::FakeNotificationServer notes;
    fs::path errors = home.root() / "stderr.txt";
    int saved_stderr = -1;
    int tests = 0;

    Desktop() {
        saved_stderr = dup(2);
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        hooks = new HookLog;
    }
    ~Desktop() {
        dup2(saved_stderr, 2);
        close(saved_stderr);
    }
};

Desktop* desk = nullptr;

class Ring : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desk = new Desktop; }
    static void TearDownTestSuite() {
        delete desk;
        desk = nullptr;
    }

    void TearDown() override { (void)ringer.stop(); }

    // This test's ringer: every change is logged; the notification's "Stop" runs through
    // a table of its own.
    static ring::Ringer ringer_with(ring::Times times) {
        return ring::Ringer({.changed = [] { hooks->record(); }, .show_window = {}}, times);
    }
    void use(const ring::Ringer& r) {
        ringer = r;
        auto ops = std::make_shared<notify::LocalOps>();
        ringer.register_ops(*ops);
        notify::start_service(ops);
    }
    ring::Ringer ringer = ringer_with({});

    // Stub players alone on PATH, in a folder of this test's own.
    fs::path dir = desk->home.root() / fmt::format("test-{}", ++desk->tests);
    test::StubTools tools{dir, true};
    fs::path pids = dir / "pids.txt";

    // A stub player that notes its process id, then plays for long (until killed), fails
    // at once, or ends well at once.
    void player(const std::string& name, const std::string& behaviour) {
        std::string tail = behaviour == "plays" ? "exec /bin/sleep 600" : behaviour == "fails" ? "exit 1" : "exit 0";
        tools.script(name, "echo $$ >> " + test::shell_quote(pids.string()) + "\n" + tail);
    }

    // The players' calls (name, then arguments), once there are at least n.
    std::vector<std::vector<std::string>> played(std::size_t n) {
        for (int i = 0; i < 2000; ++i) {
            auto calls = tools.calls();
            if (calls.size() >= n) return calls;
            std::this_thread::sleep_for(10ms);
        }
        return {};
    }

    // Waits until the process has ended and been reaped; false after a few seconds.
    static bool gone(pid_t p) {
        for (int i = 0; i < 500; ++i) {
            if (kill(p, 0) != 0) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The process id of the n-th player started (from 1).
    pid_t pid(std::size_t n) {
        for (int i = 0; i < 2000; ++i) {
            std::ifstream in(pids);
            std::vector<pid_t> all;
            for (pid_t p; in >> p;) all.push_back(p);
            if (all.size() >= n) return all[n - 1];
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    std::string errors_until(const std::string& text) {
        for (int i = 0; i < 2000; ++i) {
            std::ifstream in(desk->errors);
            std::stringstream ss;
            ss << in.rdbuf();
            if (ss.str().find(text) != std::string::npos) return ss.str();
            std::this_thread::sleep_for(10ms);
        }
        return "(not found)";
    }

    std::string sound_path() {
        return (desk->home.root() / "run" / "corvane-notifications" / "corvane-ring.wav").string();
    }
};

}  // namespace

TEST(RingSound, IsBitExact) {
    const std::string wav = ring::wav();
    ASSERT_EQ(wav.size(), 100592u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.substr(36, 4), "data");
    const std::int16_t first[] = {0, 126, 375, 541, 644};
    for (std::size_t i = 0; i < std::size(first); ++i) EXPECT_EQ(sample_at(wav, i), first[i]) << i;
    const std::int16_t second[] = {0, 99, 335, 571};
    for (std::size_t i = 0; i < std::size(second); ++i) EXPECT_EQ(sample_at(wav, 3528 + i), second[i]) << i;
    std::int16_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < 50274; ++i) {
        lo = std::min(lo, sample_at(wav, i));
        hi = std::max(hi, sample_at(wav, i));
    }
    EXPECT_EQ(hi, 21022);
    EXPECT_EQ(lo, -21022);
    for (std::size_t i = 2646; i < 3528; ++i) ASSERT_EQ(sample_at(wav, i), 0) << i;
    EXPECT_EQ(sha256_hex(wav), "1cdfa0bb39b8da09cdc35e011448ea117df412db263f710b4ebf7bb106d102e0");
}

TEST_F(Ring, TheSoundFileIsPrivateAndPlantedFilesAreReplaced) {
    auto path = ring::sound_file();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->string(), sound_path());
    EXPECT_EQ(fs::file_size(*path), 100592u);
    EXPECT_EQ(fs::status(path->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A file of ours with the right size is played unchanged.
    { std::ofstream(*path, std::ios::trunc) << std::string(100592, 'x'); }
    ASSERT_TRUE(ring::sound_file());
    EXPECT_EQ(fs::file_size(*path), 100592u);
    EXPECT_EQ(std::ifstream(*path).get(), 'x');

    // A wrong size, or a link in its place, is replaced by a regular file.
    { std::ofstream(*path, std::ios::trunc) << "short"; }
    ASSERT_TRUE(ring::sound_file());
    EXPECT_EQ(fs::file_size(*path), 100592u);
    fs::path elsewhere = desk->home.root() / "elsewhere.wav";
    { std::ofstream(elsewhere) << std::string(100592, 'y'); }
    fs::remove(*path);
    fs::create_symlink(elsewhere, *path);
    ASSERT_TRUE(ring::sound_file());
    EXPECT_FALSE(fs::is_symlink(*path));
    EXPECT_EQ(std::ifstream(elsewhere).get(), 'y');
    fs::remove(*path);
}

TEST_F(Ring, PlayersAreTriedInOrder) {
    player("paplay", "plays");
    player("aplay", "plays");
    ringer.ring_here("Pixel");
    auto calls = played(1);
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"paplay", sound_path()}}));
    pid_t first = pid(1);
    EXPECT_TRUE(ringer.stop());
    // The stop killed the player and reaped it.
    EXPECT_TRUE(gone(first));
}

TEST_F(Ring, APlayerThatFailsAtOnceIsReplacedByTheNext) {
    player("pw-play", "fails");
    player("aplay", "plays");
    ringer.ring_here("Pixel");
    auto calls = played(2);
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"pw-play", "--media-role", "Alarm", sound_path()},
                                                            {"aplay", "-q", sound_path()}}));
}

TEST_F(Ring, APlayerThatEndsWellPlaysAgain) {
    player("pw-play", "ends");
    ringer.ring_here("Pixel");
    auto calls = played(3);
    ASSERT_GE(calls.size(), 3u);
    for (const auto& call : calls) EXPECT_EQ(call[0], "pw-play");
}

TEST_F(Ring, WithoutAPlayerOneLineOnStandardError) {
    ringer.ring_here("Pixel");
    std::string errors = errors_until("ring: no way to play a sound here\n");
    EXPECT_EQ(errors.find("ring: no way to play a sound here\n"), errors.rfind("ring: no way to play a sound here\n"));
    EXPECT_TRUE(ring::ringing());  // silently
}

TEST_F(Ring, ARingAgainRestartsTheLimit) {
    // Times in tenths: the limit is 1.2 s; rung at 0 s and again at 1.0 s, it stops at
    // 2.2 s, not at 1.2 s.
    ringer = ringer_with({.limit = 1200ms});
    player("pw-play", "plays");
    std::size_t before = hooks->count();
    auto start = Clock::now();
    ringer.ring_here("Pixel");
    ASSERT_TRUE(hooks->wait(before + 1).first);
    std::this_thread::sleep_until(start + 1000ms);
    ringer.ring_here("Pixel");
    auto [ringing, when] = hooks->wait(before + 2);
    EXPECT_FALSE(ringing);
    EXPECT_GE(when - start, 2200ms);
    EXPECT_EQ(hooks->count(), before + 2);
}

TEST_F(Ring, AStopVoidsTheOlderLimit) {
    // Rung at 0, stopped at 0.5, rung at 0.6: the ringing ends at 1.8 (the first limit,
    // due at 1.2, does nothing).
    ringer = ringer_with({.limit = 1200ms});
    std::size_t before = hooks->count();
    auto start = Clock::now();
    ringer.ring_here("Pixel");
    std::this_thread::sleep_until(start + 500ms);
    EXPECT_TRUE(ringer.stop());
    EXPECT_FALSE(ringer.stop());  // not ringing: no hook call
    std::this_thread::sleep_until(start + 600ms);
    ringer.ring_here("Pixel");
    auto [ringing, when] = hooks->wait(before + 4);
    EXPECT_FALSE(ringing);
    EXPECT_GE(when - start, 1800ms);
}

TEST_F(Ring, TheNotificationsStopButtonStopsThePlayer) {
    use(ringer);
    player("pw-play", "plays");
    ringer.ring_here("Stopper");
    // Notifications of earlier rings may still come in: find this one by its body.
    test::NotifyCall note;
    for (std::size_t n = 1; note.body != "Stopper is ringing this computer."; ++n)
        note = desk->notes.wait_for_notify(n);
    EXPECT_EQ(note.summary, "Ringing");
    ASSERT_GE(note.actions.size(), 2u);
    EXPECT_EQ(note.actions[note.actions.size() - 2], "a0");
    EXPECT_EQ(note.actions.back(), "Stop");
    ASSERT_NE(note.hint("urgency"), nullptr);
    EXPECT_TRUE(note.hint("urgency")->is_byte(2));
    pid_t playing = pid(1);
    ASSERT_GT(playing, 0);

    std::size_t before = hooks->count();
    desk->notes.invoke_action(note.id, "a0");
    EXPECT_FALSE(hooks->wait(before + 1).first);  // after the player was killed
    EXPECT_TRUE(gone(playing));
    // The hook closed the ringing notification.
    bool closed = false;
    for (std::size_t n = 1; !closed; ++n) closed = desk->notes.wait_for_close(n).id == note.id;
}
