/*
 * Exercises execute, which runs a command line through a shell under a time limit and returns an
 * exit code, a timed-out flag and a trimmed tail of the combined output. It also exercises
 * output_tail, which does that trimming. Each test runs inside a TempHome, which is also the
 * command's working directory. Two tests write a background child's pid to a file there and check
 * afterwards whether that process still exists.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "automations/actions/execute.hpp"
#include "support/stub_tools.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations::actions {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls every 10 ms for up to 10 seconds. Signal 0 sends nothing and fails only once the pid names
// no process, so true means the process went away in time.
bool gone(pid_t pid) {
    const auto until = Clock::now() + 10s;
    while (Clock::now() < until) {
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Returns -1 when the file is missing or holds no number.
pid_t read_pid(const std::filesystem::path& file) {
    std::ifstream in(file);
    pid_t pid = -1;
    in >> pid;
    return pid;
}

// A shell killed by a signal reports code -1 rather than a signal number. Trailing spaces,
// newlines and tabs are cut from the output.
TEST(Execute, ExitCodesAndOutput) {
    test::TempHome home;
    struct Case {
        const char* command;
        std::int64_t code;
        std::string output;
    } cases[] = {
        {"true", 0, ""},
        {"exit 3", 3, ""},
        {"echo out; echo err >&2; echo more", 0, ""},  // output checked below
        {"printf 'trailing  \\n\\n\\t'", 0, "trailing"},
        {"pwd", 0, home.root().string()},
        {"kill -KILL $$", -1, ""},
        {"cat; echo read-nothing", 0, "read-nothing"},  // standard input is the null device
    };
    for (const auto& c : cases) {
        auto ran = execute(c.command, 30s);
        ASSERT_TRUE(ran.ok()) << c.command << ": " << ran.error();
        EXPECT_EQ(ran->code, c.code) << c.command;
        EXPECT_FALSE(ran->timed_out) << c.command;
        // The mixed-stream case is matched by its prefix, because the interleaving of its two
        // streams is not fixed.
        if (std::string(c.command).starts_with("echo out")) {
            // Both streams land in one buffer; the order between them is the order they arrived.
            EXPECT_NE(ran->output.find("out"), std::string::npos);
            EXPECT_NE(ran->output.find("err"), std::string::npos);
            EXPECT_NE(ran->output.find("more"), std::string::npos);
        } else {
            EXPECT_EQ(ran->output, c.output) << c.command;
        }
    }
}

TEST(Execute, StopsTheWholeGroupAtTheLimit) {
    test::TempHome home;
    const std::string pid_file = test::shell_quote((home.root() / "pid").string());
    const auto begun = Clock::now();
    // One sleep is backgrounded and its pid recorded, then the shell blocks on another, so only
    // stopping the whole process group ends both. The short ExecuteTimes keep the test fast, and
    // output written before the limit survives.
    auto ran = execute("echo starting; sleep 100 & echo $! > " + pid_file + "; sleep 100", 1s,
                       ExecuteTimes{.poll = 20ms, .grace = 100ms, .drain = 200ms, .drain_poll = 10ms});
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_TRUE(ran->timed_out);
    EXPECT_EQ(ran->code, -1);
    EXPECT_EQ(ran->output, "starting");
    EXPECT_LT(Clock::now() - begun, 20s);
    // The background sleep was not the direct child, so its disappearance shows the group was
    // stopped, not only the shell.
    EXPECT_TRUE(gone(read_pid(home.root() / "pid")));
}

TEST(Execute, DoesNotWaitForABackgroundProcessHoldingTheOutput) {
    test::TempHome home;
    const std::string pid_file = test::shell_quote((home.root() / "pid").string());
    const auto begun = Clock::now();
    // The background sleep inherits the output pipe and holds it for 60 s, yet execute returns
    // once the shell exits. The test kills the leftover sleep itself.
    auto ran = execute("sleep 60 & echo $! > " + pid_file + "; echo started", 120s);
    ASSERT_TRUE(ran.ok());
    EXPECT_FALSE(ran->timed_out);
    EXPECT_EQ(ran->code, 0);
    EXPECT_EQ(ran->output, "started");
    EXPECT_LT(Clock::now() - begun, 30s);
    ::kill(read_pid(home.root() / "pid"), SIGKILL);
}

TEST(Execute, KeepsTheEndOfLargeOutput) {
    test::TempHome home;
    auto ran = execute(
        "i=0; while [ $i -lt 20000 ]; do echo \"line $i of the output, long enough\"; i=$((i+1)); done; echo END", 60s);
    ASSERT_TRUE(ran.ok());
    // About 20000 lines of roughly 38 bytes each far exceed the cap, so only the last 2048 bytes
    // remain.
    EXPECT_EQ(ran->output.size(), 2048u);
    EXPECT_TRUE(ran->output.ends_with("line 19999 of the output, long enough\nEND"));
}

// With this stub setup the shell cannot be started, so execute returns the system's error text
// instead of a result.
TEST(Execute, ShellMissing) {
    test::TempHome home;
    test::StubTools empty(home.root(), true);
    auto ran = execute("true", 5s);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error(), "No such file or directory");
}

TEST(OutputTail, CutsAtACharacterBoundary) {
    // 1500 two-byte characters: with one byte after them, the last 2048 bytes start
    // inside a character, so 2047 are kept.
    std::string s;
    for (int i = 0; i < 1500; ++i) s += "\xc3\xa9";
    EXPECT_EQ(output_tail(s).size(), 2048u);
    // With one leading byte, the cut falls at offset 953, which is an even offset inside s and
    // therefore a character start, so all 2048 bytes stay.
    EXPECT_EQ(output_tail("x" + s).size(), 2048u);
    EXPECT_EQ(output_tail(s + "x").size(), 2047u);
    // Trailing whitespace is trimmed, and the invalid byte is replaced rather than kept.
    EXPECT_EQ(output_tail("ok \xff \n\t "), "ok \xef\xbf\xbd");
    // Trimming comes before the cut: the four whitespace bytes go first, then the 3000 bytes are
    // cut to 2048 a's, not 2044.
    EXPECT_EQ(output_tail(std::string(3000, 'a') + "   \n"), std::string(2048, 'a'));
}

}  // namespace
}  // namespace corvane::automations::actions
