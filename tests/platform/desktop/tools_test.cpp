/*
 * Checks the tool helpers against stub programs placed in a bin folder under a temporary home. has
 * looks a name up on PATH and keeps its answers, yet notices tools that appear, vanish or are
 * renamed in. run gives a tool's standard output, or an error text built from the program name and
 * its standard error; it also stops tools that outlast the limit and does not wait for processes a
 * tool left behind. wait_child gives the exit status of a command. gone and read_pid poll for up
 * to 10 s, one for a process to end, the other for a pid written to a file.
 */
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/desktop/tools.hpp"
#include "support/stub_tools.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvane::desktop::Command;
using corvane::desktop::has;
using corvane::desktop::run;
using corvane::desktop::wait_child;
using corvane::test::StubTools;
using corvane::test::TempHome;

class Tools : public ::testing::Test {
protected:
    TempHome home;
    StubTools tools{home.root(), false};
};

bool gone(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

pid_t read_pid(const fs::path& file) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(file);
        pid_t pid = -1;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

TEST_F(Tools, HasLooksForRegularFilesOnPath) {
    tools.add("corvane-tool", "");
    fs::create_directories(tools.bin() / "corvane-folder");
    // This file sits in the home folder, not the bin folder, so only the empty PATH entry below
    // can find it, once that folder is current.
    std::ofstream(home.root() / "corvane-here").flush();  // not executable: still found
    EXPECT_TRUE(has("corvane-tool"));
    EXPECT_FALSE(has("corvane-folder"));
    EXPECT_FALSE(has("corvane-missing"));

    const std::string old = getenv("PATH");
    const fs::path cwd = fs::current_path();
    fs::current_path(home.root());
    setenv("PATH", (tools.bin().string() + "::/nowhere").c_str(), 1);  // an empty entry: the current folder
    EXPECT_TRUE(has("corvane-here"));
    unsetenv("PATH");
    // With PATH unset nothing is found, not even a stub in the bin folder.
    EXPECT_FALSE(has("corvane-tool"));
    setenv("PATH", old.c_str(), 1);
    fs::current_path(cwd);
}

// Answers are kept between questions, yet a tool installed or removed counts at once.
TEST_F(Tools, HasSeesToolsComeAndGo) {
    const std::string old = getenv("PATH");
    const fs::path later = home.root() / "later-bin";  // on PATH before it exists
    setenv("PATH", (tools.bin().string() + ":" + later.string()).c_str(), 1);
    EXPECT_FALSE(has("corvane-new"));
    // Asking twice puts a remembered "no" in place before the tool is added.
    EXPECT_FALSE(has("corvane-new"));

    tools.add("corvane-new", "");
    EXPECT_TRUE(has("corvane-new"));
    fs::remove(tools.bin() / "corvane-new");
    EXPECT_FALSE(has("corvane-new"));
    tools.add("corvane-renamed", "");
    // A file renamed onto the name counts like a new one.
    fs::rename(tools.bin() / "corvane-renamed", tools.bin() / "corvane-new");
    EXPECT_TRUE(has("corvane-new"));

    EXPECT_FALSE(has("corvane-late"));
    fs::create_directories(later);
    std::ofstream(later / "corvane-late").flush();
    // The folder on PATH did not exist at the first question, yet a tool created in it later is
    // found.
    EXPECT_TRUE(has("corvane-late"));
    setenv("PATH", old.c_str(), 1);
}

TEST_F(Tools, RunGivesStandardOutputUntrimmed) {
    tools.add("corvane-tool", "  Volume: 0.40\n", 0, "a warning");
    auto out = run("corvane-tool", {"get-volume", "@DEFAULT_AUDIO_SINK@"});
    ASSERT_TRUE(out.ok()) << out.error();
    // Leading spaces and the trailing newline are kept, and the standard error text is not mixed
    // in; calls_of shows the arguments passed after the program name.
    EXPECT_EQ(*out, "  Volume: 0.40\n");
    EXPECT_EQ(tools.calls_of("corvane-tool"),
              (std::vector<std::vector<std::string>>{{"get-volume", "@DEFAULT_AUDIO_SINK@"}}));
}

TEST_F(Tools, RunTellsToolsToSpeakPlainC) {
    tools.script("corvane-tool", "printf '%s|%s' \"$LC_ALL\" \"$HOME\"");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    auto out = run("corvane-tool", {});
    unsetenv("LC_ALL");
    ASSERT_TRUE(out.ok());
    // LC_ALL=C replaces our setting, while HOME comes through as the temporary home.
    EXPECT_EQ(*out, "C|" + home.root().string());
}

TEST_F(Tools, RunFailures) {
    tools.add("corvane-fails", "out", 1, "\n  Failed to connect to PipeWire \n");
    tools.add("corvane-silent", "", 2);
    tools.script("corvane-killed", "kill -KILL $$");
    tools.add("corvane-bytes", "caf\xe9", 0);

    struct Case {
        const char* program;
        std::string expected;
    } cases[] = {
        {"corvane-fails", "corvane-fails failed: Failed to connect to PipeWire"},
        {"corvane-silent", "corvane-silent failed: "},
        {"corvane-killed", "corvane-killed failed: "},
        {"corvane-missing", "corvane-missing: No such file or directory"},
    };
    for (const auto& c : cases) {
        auto r = run(c.program, {});
        ASSERT_FALSE(r.ok()) << c.program;
        EXPECT_EQ(r.error(), c.expected);
    }
    auto bytes = run("corvane-bytes", {});
    ASSERT_TRUE(bytes.ok());
    // The byte 0xe9 alone is not valid UTF-8 and comes back as U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(*bytes, "caf\xef\xbf\xbd");
}

TEST_F(Tools, RunStopsAToolThatHangs) {
    tools.script("corvane-hangs",
                 "echo $$ > " + corvane::test::shell_quote((home.root() / "pid").string()) + "\nsleep 30 &\nwait");
    // The pid written is the shell's own ($$), so the check below shows the tool itself was
    // stopped after the 300 ms limit.
    auto r = run("corvane-hangs", {}, {.limit = 300ms, .poll = 20ms});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "corvane-hangs: It took too long");
    EXPECT_TRUE(gone(read_pid(home.root() / "pid")));
}

TEST_F(Tools, RunDoesNotWaitForWhatTheToolLeftBehind) {
    // The tool ends at once, while a process it started keeps both pipes open for 30 s.
    tools.script("corvane-forks",
                 "sleep 30 &\necho $! > " + corvane::test::shell_quote((home.root() / "pid").string()) + "\necho done");
    // The file holds the background sleep's pid ($!); run must return once the tool exits, even
    // though that sleep keeps the pipes open.
    auto r = run("corvane-forks", {}, {.limit = 5s, .poll = 20ms});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "done\n");
    ::kill(read_pid(home.root() / "pid"), SIGKILL);
}

TEST_F(Tools, RunReadsLargeOutputOnBothStreams) {
    tools.script("corvane-chatty",
                 "i=0; while [ $i -lt 2000 ]; do echo 'line of output for the pipe'; echo 'and one for errors' >&2; "
                 "i=$((i+1)); done");
    auto r = run("corvane-chatty", {});
    ASSERT_TRUE(r.ok()) << r.error();
    // There are 2000 lines of 27 characters plus a newline, 28 bytes each; the standard error
    // lines are read but are not part of the result.
    EXPECT_EQ(r->size(), 2000u * 28u);
}

TEST_F(Tools, WaitChildGivesTheExitStatus) {
    tools.add("corvane-three", "", 3);
    auto e = wait_child(Command{.argv = {"corvane-three"}}, 10s);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->code, 3);

    auto missing = wait_child(Command{.argv = {"corvane-missing"}}, 10s);
    ASSERT_FALSE(missing.ok());
    // Unlike with run, a missing program's error is the system's text with no program name.
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(Tools, WaitChildStopsTheGroupAfterTheTimeOut) {
    tools.script("corvane-hangs",
                 "sleep 30 &\necho $! > " + corvane::test::shell_quote((home.root() / "pid").string()) + "\nwait");
    // Here the pid is the background sleep's, so the check shows the whole group was stopped after
    // the 300 ms limit, not only the shell.
    auto e = wait_child(Command{.argv = {"corvane-hangs"}}, 300ms, 20ms);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error(), "It took too long");
    EXPECT_TRUE(gone(read_pid(home.root() / "pid")));
}

}  // namespace
