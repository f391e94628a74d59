// The process table: names, reading a /proc-like folder (reused ids, ended processes,
// other users), and the real /proc with a child of ours.
#include "platform/desktop/processes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>

#include "support/process.hpp"
#include "support/temp_home.hpp"

namespace corvane::desktop {
namespace {

namespace fsys = std::filesystem;

// Kernel names are cut to 15 characters, so when the kernel name begins the executable's file name
// the longer file name is used, as "gnome-control-c" becomes "gnome-control-center". A name that
// does not begin it ("Web Content") or a missing executable keeps the kernel name, and an empty
// kernel name stays empty.
TEST(ProcessNameTest, ExecutableNameWhenTheKernelNameBeginsIt) {
    struct Case {
        std::string comm, exe, name;
    };
    const std::vector<Case> cases = {
        {"firefox-esr", "/usr/lib/firefox-esr/firefox-esr", "firefox-esr"},
        {"gnome-control-c", "/usr/bin/gnome-control-center", "gnome-control-center"},
        {"Web Content", "/usr/lib/firefox-esr/firefox-esr", "Web Content"},
        {"bash", "", "bash"},
        {"", "/usr/bin/tool", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(process_name(c.comm, c.exe), c.name) << c.comm;
}

TEST(StatFileTest, ReadsTheNameAndTheStartTime) {
    // These are the fields after the name, up to the start time, which is the 22nd field of a stat
    // line; every accepted case below expects 5555 from it.
    const std::string tail = " S 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 5555 1000 100\n";
    struct Case {
        std::string text;
        std::optional<std::string> comm;
        std::uint64_t start = 0;
    };
    // These inputs are refused: too few fields, no closing ")", parentheses the wrong way round, a
    // start time that is not a number, and empty text. An invalid byte in the name becomes U+FFFD.
    const std::vector<Case> cases = {
        {"42 (bash)" + tail, "bash", 5555},
        // A name may hold spaces and parentheses: it ends at the last ")".
        {"42 (a) b (c))" + tail, "a) b (c)", 5555},
        {"42 ()" + tail, "", 5555},
        {"42 (\xff)" + tail, "\uFFFD", 5555},
        {"42 (bash) S 1 2 3", std::nullopt},
        {"42 (bash" + tail, std::nullopt},
        {"42 )bash(" + tail, std::nullopt},
        {"42 (bash) S 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 soon 1000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto stat = parse_stat(c.text);
        ASSERT_EQ(stat.has_value(), c.comm.has_value()) << c.text;
        if (!stat) continue;
        EXPECT_EQ(stat->comm, *c.comm) << c.text;
        EXPECT_EQ(stat->start, c.start) << c.text;
    }
}

TEST(CmdlineFileTest, OneArgumentPerNulEndedPiece) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::vector<std::string> args;
    };
    // Each NUL ends an argument, so a trailing NUL adds no empty argument, "\0" is one empty
    // argument and empty bytes give none. Text with no NUL is one argument, spaces and all.
    const std::vector<Case> cases = {
        {"editor\0--new\0file.txt\0"s, {"editor", "--new", "file.txt"}},
        {"editor --new"s, {"editor --new"}},
        {"a\0\0b\0"s, {"a", "", "b"}},
        {"\0"s, {""}},
        {""s, {}},
        {"bad\xff\0"s, {"bad\uFFFD"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_cmdline(c.bytes), c.args) << c.bytes;
}

// Each test gets its own folder standing in for /proc, filled by add and read by a ProcTable built
// on root.
class FakeProc : public ::testing::Test {
protected:
    test::TempHome home;
    fsys::path root = home.root() / "proc";

    void add(std::uint32_t pid, const std::string& comm, std::uint64_t start, const std::string& exe,
             const std::string& cmdline) {
        // Built beside the old folder and moved in, so a reused id gets a new inode as in /proc.
        fsys::path final_dir = root / std::to_string(pid);
        fsys::path dir = root / (std::to_string(pid) + ".new");
        fsys::create_directories(dir);
        std::ofstream(dir / "stat") << pid << " (" << comm << ") S 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 "
                                    << start << " 1000 100\n";
        std::ofstream(dir / "cmdline") << cmdline;
        if (!exe.empty()) fsys::create_symlink(exe, dir / "exe");
        // rename fails onto a folder that is not empty, so any old folder of this id is removed
        // first.
        fsys::remove_all(final_dir);
        fsys::rename(dir, final_dir);
    }
};

TEST_F(FakeProc, ReadsNewProcessesAndDropsEndedOnes) {
    // The name holds ") (" to check that the stat name runs to the last ")". The 21 bytes are
    // "/opt/tool) (x", a NUL, "--flag" and a NUL (13+1+6+1).
    add(100, "tool) (x", 5, "/opt/tool) (x", std::string("/opt/tool) (x\0--flag\0", 21));
    add(200, "bash", 6, "", "");
    // This folder's name is not a number, and the count of 2 below shows it is not taken as a
    // process.
    fsys::create_directories(root / "self");
    ProcTable table(root);
    table.refresh();
    ASSERT_EQ(table.processes().size(), 2u);
    const RunningProcess* p = table.find(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "tool) (x");
    EXPECT_EQ(p->start, 5u);
    EXPECT_EQ(p->exe, "/opt/tool) (x");
    EXPECT_EQ(p->args, (std::vector<std::string>{"/opt/tool) (x", "--flag"}));

    // Removing the folder is how an ended process looks, so the next refresh drops it.
    fsys::remove_all(root / "200");
    table.refresh();
    EXPECT_EQ(table.find(200), nullptr);
    EXPECT_EQ(table.processes().size(), 1u);
}

TEST_F(FakeProc, AReusedIdIsANewProcess) {
    add(100, "old", 5, "", "old");
    ProcTable table(root);
    table.refresh();
    // This gives id 100 a new folder and a later start time (9 against 5), and the table must
    // replace the old name and arguments rather than keep them.
    add(100, "new", 9, "", "new");
    table.refresh();
    ASSERT_NE(table.find(100), nullptr);
    EXPECT_EQ(table.find(100)->name, "new");
    EXPECT_EQ(table.find(100)->args, (std::vector<std::string>{"new"}));
}

TEST_F(FakeProc, DetailsAreReadAgainOnceAfterTheFirstSight) {
    add(100, "launcher", 5, "/usr/bin/launcher", "launcher");
    ProcTable table(root);
    table.refresh();
    // The same process (same start) after exec; the folder stays, as in /proc.
    std::ofstream(root / "100" / "stat") << "100 (editor) S 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 5 1000 100\n";
    std::ofstream(root / "100" / "cmdline") << "editor";
    // The start time is unchanged, so this is the same process, yet its name and arguments are
    // read again.
    table.refresh();
    EXPECT_EQ(table.find(100)->name, "editor");
    EXPECT_EQ(table.find(100)->args, (std::vector<std::string>{"editor"}));
    // Read once more after the change, then no more.
    table.refresh();
    std::ofstream(root / "100" / "cmdline") << "changed";
    // By now the name has held steady for a refresh, so the new cmdline is not read and the
    // arguments stay those seen earlier.
    table.refresh();
    EXPECT_EQ(table.find(100)->args, (std::vector<std::string>{"editor"}));
}

TEST_F(FakeProc, ANewNameIsSeenAtEveryRefreshWithTheDetailsReadAgain) {
    // The 17 bytes are "sh", a NUL, "launch-editor" and a NUL (2+1+13+1).
    add(100, "sh", 5, "/usr/bin/dash", std::string("sh\0launch-editor\0", 17));
    ProcTable table(root);
    // Three refreshes take the process past the re-read after its first sight, so only the name
    // change below can make the table read its details again.
    for (int i = 0; i < 3; ++i) table.refresh();
    ASSERT_EQ(table.find(100)->name, "sh");
    // The script execs the editor: the folder, the id and the start time stay.
    std::ofstream(root / "100" / "stat") << "100 (editor) S 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 5 1000 100\n";
    // The 18 bytes are "/opt/editor", a NUL, "--new" and a NUL (11+1+5+1).
    std::ofstream(root / "100" / "cmdline") << std::string("/opt/editor\0--new\0", 18);
    // create_symlink fails on an existing name, so the old link is removed first.
    fsys::remove(root / "100" / "exe");
    fsys::create_symlink("/opt/editor", root / "100" / "exe");
    table.refresh();
    const RunningProcess* p = table.find(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "editor");
    EXPECT_EQ(p->exe, "/opt/editor");
    EXPECT_EQ(p->args, (std::vector<std::string>{"/opt/editor", "--new"}));
    EXPECT_EQ(p->start, 5u);
}

TEST_F(FakeProc, OtherUsersProcessesAreLeftOutUnlessEveryOwnerIsAskedFor) {
    add(100, "theirs", 5, "", "");
    // The table keeps only processes of a uid one above ours, while the fake folders belong to us;
    // neither refresh nor refresh_pid lets such a process in.
    ProcTable table(root, ::getuid() + 1);
    table.refresh();
    EXPECT_TRUE(table.processes().empty());
    table.refresh_pid(100);
    EXPECT_EQ(table.find(100), nullptr);

    // Passing std::nullopt as the owner keeps processes of every user.
    ProcTable anyone(root, std::nullopt);
    anyone.refresh_pid(100);
    ASSERT_NE(anyone.find(100), nullptr);
    EXPECT_EQ(anyone.find(100)->name, "theirs");
}

TEST(RealProcTest, FindsAChildOfOursByItsExecutableName) {
    test::Child child = test::spawn_child({"sleep", "30"}, false);
    // Wait until the child has become sleep (it starts as a copy of us, and its
    // arguments appear a moment after its new name).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const std::string dir = "/proc/" + std::to_string(child.pid);
    // This polls every 2 ms for up to 5 s; if the deadline passes, the test goes on and the checks
    // below report the failure.
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream comm(dir + "/comm");
        std::ifstream cmdline(dir + "/cmdline");
        std::string name, args;
        std::getline(comm, name);
        // cmdline holds NULs, not newlines, so getline takes all of it; any non-empty text means
        // the arguments are there.
        std::getline(cmdline, args);
        if (name == "sleep" && !args.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ProcTable table;
    table.refresh_pid(static_cast<std::uint32_t>(child.pid));
    const RunningProcess* p = table.find(static_cast<std::uint32_t>(child.pid));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "sleep");
    EXPECT_EQ(p->args, (std::vector<std::string>{"sleep", "30"}));
    // A full refresh keeps the child that refresh_pid found; after stop_child, the next refresh no
    // longer lists it.
    table.refresh();
    EXPECT_NE(table.find(static_cast<std::uint32_t>(child.pid)), nullptr);
    test::stop_child(child);
    table.refresh();
    EXPECT_EQ(table.find(static_cast<std::uint32_t>(child.pid)), nullptr);
}

}  // namespace
}  // namespace corvane::desktop
