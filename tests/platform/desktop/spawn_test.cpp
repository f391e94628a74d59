/*
 * Starts real children through Process::start and checks what they inherit: only the three
 * standard streams with input from the null device, default signal handling with nothing blocked,
 * and a process group of their own. They also get the given working folder and environment entries
 * set over ours. Dropping a running Process ends its whole group, and stop falls back to SIGKILL
 * when SIGTERM is ignored. A failed exec shows up as an error from start, and exit codes and
 * signals are reported apart. output_of runs a command with its output piped, reads to end of file
 * and only then reaps the child.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/desktop/spawn.hpp"
#include "support/temp_home.hpp"

namespace {

using corvane::desktop::Command;
using corvane::desktop::Process;
using corvane::desktop::Stream;

// Everything the child writes to its standard output, until it ends.
std::string output_of(Command command) {
    command.out = Stream::Pipe;
    auto p = Process::start(command);
    if (!p) return "start failed: " + p.error();
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(p->out().get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    // Reading stops at end of file, once every holder of the write end has closed it, or on a read
    // error; only then is the child waited for.
    p->wait();
    return out;
}

Command sh(const std::string& script) { return Command{.argv = {"sh", "-c", script}}; }

// Returns true as soon as signal 0 can no longer be sent to pid, checking every 10 ms, and false
// after 10 s.
bool gone(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Spawn, ChildGetsOnlyItsStandardStreams) {
    // A descriptor opened without O_CLOEXEC, as some libraries do.
    const int leaky = ::open("/dev/null", O_RDONLY);
    // The descriptor must be at least 3, so it is not one of the standard streams the child is
    // expected to have.
    ASSERT_GE(leaky, 3);
    const std::string fd = std::to_string(leaky);
    EXPECT_EQ(output_of(sh("test -e /proc/self/fd/" + fd + " && echo open || echo closed")), "closed\n");
    // Standard input is the null device.
    EXPECT_EQ(output_of(sh("readlink /proc/self/fd/0")), "/dev/null\n");
    ::close(leaky);
}

TEST(Spawn, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
    // The program ignores SIGPIPE and may block signals on the thread that starts children.
    auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &old_mask);
    // The child reports its own blocked and ignored sets while ours still has SIGPIPE ignored and
    // SIGUSR1 blocked; both are put back right after.
    const std::string status = output_of(sh("grep -E '^Sig(Blk|Ign)' /proc/self/status"));
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::signal(SIGPIPE, old_pipe);
    // glibc keeps its two internal real-time signals (32 and 33) ignored; the standard
    // signals must all be at their defaults and unblocked.
    unsigned long long blocked = 0, ignored = 0;
    ASSERT_EQ(std::sscanf(status.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2) << status;
    EXPECT_EQ(blocked, 0u);
    // Bit n-1 stands for signal n, so 0x7fffffff covers signals 1 to 31 and leaves out 32 and 33.
    EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << status;
}

TEST(Spawn, ChildLeadsAProcessGroupOfItsOwn) {
    auto p = Process::start(Command{.argv = {"sleep", "30"}});
    ASSERT_TRUE(p.ok()) << p.error();
    // A group id equal to the child's pid makes the child the leader, and that group differs from
    // ours.
    EXPECT_EQ(::getpgid(p->pid()), p->pid());
    EXPECT_NE(::getpgid(p->pid()), ::getpgrp());
}

TEST(Spawn, DroppingARunningChildStopsItsWholeGroup) {
    pid_t grandchild = -1;
    {
        auto p = Process::start(Command{.argv = {"sh", "-c", "sleep 30 & echo $!; wait"}, .out = Stream::Pipe});
        ASSERT_TRUE(p.ok()) << p.error();
        std::string line;
        // Reading one byte at a time up to the newline takes only the line holding the
        // grandchild's pid.
        char c;
        while (::read(p->out().get(), &c, 1) == 1 && c != '\n') line += c;
        grandchild = std::stoi(line);
        ASSERT_EQ(::kill(grandchild, 0), 0);
    }
    // The Process was dropped at the end of the block while its shell still waited; the background
    // sleep shares its group and must end too.
    EXPECT_TRUE(gone(grandchild));
}

TEST(Spawn, StopEndsAChildThatIgnoresTerm) {
    auto p = Process::start(
        Command{.argv = {"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"}, .out = Stream::Pipe});
    ASSERT_TRUE(p.ok());
    char c;
    // Waiting for "ready" means the trap is in place before stop sends anything.
    while (::read(p->out().get(), &c, 1) == 1 && c != '\n') {}
    // With 50 ms of grace, the ignored TERM is followed by SIGKILL, reported as code -1 with the
    // signal.
    auto ended = p->stop(std::chrono::milliseconds(50));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->code, -1);
    EXPECT_EQ(ended->signal, SIGKILL);
    EXPECT_TRUE(p->finished());
}

TEST(Spawn, ReportsTheSystemsTextWhenTheProgramIsMissing) {
    auto p = Process::start(Command{.argv = {"corvane-no-such-program"}});
    ASSERT_FALSE(p.ok());
    // start itself fails with the text of the exec error, rather than giving a child that exits.
    EXPECT_EQ(p.error(), "No such file or directory");
}

TEST(Spawn, WorkingFolderAndEnvironment) {
    corvane::test::TempHome home;
    Command c = sh("pwd; echo \"$LC_ALL\"; echo \"$HOME\"");
    c.cwd = home.root();
    c.env = {"LC_ALL=C"};
    // This is set in our environment only to show that the entry in env wins, while HOME is still
    // passed on.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    const std::string out = output_of(c);
    unsetenv("LC_ALL");
    EXPECT_EQ(out, home.root().string() + "\nC\n" + home.root().string() + "\n");
}

TEST(Spawn, ExitCodesAndSignals) {
    auto p = Process::start(sh("exit 3"));
    ASSERT_TRUE(p.ok());
    auto e = p->wait();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 3);
    EXPECT_FALSE(e->success());

    // Ending by a signal gives code -1 plus the signal number, as with the kill in stop.
    auto q = Process::start(sh("kill -TERM $$"));
    ASSERT_TRUE(q.ok());
    e = q->wait();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, -1);
    EXPECT_EQ(e->signal, SIGTERM);
}

}  // namespace
