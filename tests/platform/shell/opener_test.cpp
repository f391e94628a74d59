/*
 * Checks that the desktop opener hands links and local paths to whatever xdg-open comes first on
 * PATH, and that the waiting form reports how that program ended. The first test puts a shell
 * script named xdg-open at the front of PATH that appends its first argument to a log file.
 * Because `open` does not wait, the test polls that log until the expected number of lines has
 * arrived. The second test scripts xdg-open through StubTools once per case and checks both the
 * reported error and the single recorded call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/desktop/opener.hpp"
#include "support/stub_tools.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

// A stand-in xdg-open first on PATH that writes down what it was asked to open.
class FakeOpener {
public:
    explicit FakeOpener(const fs::path& dir) : log_(dir / "opened.txt") {
        fs::create_directories(dir / "bin");
        fs::path tool = dir / "bin" / "xdg-open";
        // Each run appends its first argument as one line, so the number of newlines in the log
        // equals the number of runs.
        std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_.string() << "'\n";
        // owner_all includes the execute bit, which the script needs to be run by name through
        // PATH.
        fs::permissions(tool, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // An unset PATH is kept as an empty string so the destructor always has a value to write
        // back.
        old_path_ = path ? path : "";
        // Prepending the bin folder makes this script win over any system xdg-open; the final 1
        // overwrites the existing PATH.
        setenv("PATH", ((dir / "bin").string() + ":" + old_path_).c_str(), 1);
    }
    // An originally unset PATH comes back as an empty PATH rather than an unset one.
    ~FakeOpener() { setenv("PATH", old_path_.c_str(), 1); }

    // What was opened, once `count` lines arrived (the opener is not waited for).
    std::string opened(std::size_t count) const {
        // The log is polled every 10 ms for up to 10 s; on timeout whatever was read so far is
        // returned, so the caller's comparison fails and shows the partial log.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string text;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(log_);
            std::stringstream s;
            s << in.rdbuf();
            text = s.str();
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }

private:
    fs::path log_;
    std::string old_path_;
};

}  // namespace

TEST(Opener, HandsLinksAndFilesToTheDesktopsOpener) {
    corvane::test::TempHome home;
    FakeOpener opener(home.root());
    ASSERT_TRUE(corvane::desktop::open("https://corvane.space/app/automations?x=1&y=2").ok());
    // A web link passes through unchanged, including its query and its & characters.
    EXPECT_EQ(opener.opened(1), "https://corvane.space/app/automations?x=1&y=2\n");
    // Openers are not waited for: the second starts only after the first wrote its line.
    ASSERT_TRUE(corvane::desktop::open("/home/user/Downloads/a b.txt").ok());
    // The local path arrives as a file address with its space percent-encoded: "a b.txt" becomes
    // a%20b.txt.
    EXPECT_EQ(opener.opened(2),
              "https://corvane.space/app/automations?x=1&y=2\nfile:///home/user/Downloads/a%20b.txt\n");
}

TEST(Opener, WaitingForTheOpenerTellsWhetherItCouldOpen) {
    corvane::test::TempHome home;
    struct Case {
        std::string name;
        std::string script;
        std::string error;  // empty: opened
        std::chrono::milliseconds limit = std::chrono::seconds(10);
    };
    const std::vector<Case> cases = {
        {"opens", "exit 0", ""},
        {"no handler", "exit 4", "xdg-open ended with status 4"},
        {"killed", "kill -9 $$", "xdg-open was ended by signal 9"},
        // Some openers run the application in the foreground: still running is opened.
        {"still running", "exec 2>/dev/null; sleep 5", "", std::chrono::milliseconds(300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::test::StubTools tools(home.root() / c.name, false);
        tools.script("xdg-open", c.script);
        corvane::desktop::OpenTimes times;
        // In the "still running" case, sleep 5 outlasts the 300 ms limit, and that outcome counts
        // as opened rather than as an error.
        times.limit = c.limit;
        auto opened = corvane::desktop::open_and_wait("https://example.org/a", times);
        // A success is mapped to "" so that a single comparison covers both the opened and the
        // failed cases.
        EXPECT_EQ(opened.ok() ? "" : opened.error(), c.error);
        EXPECT_EQ(tools.calls_of("xdg-open"), (std::vector<std::vector<std::string>>{{"https://example.org/a"}}));
    }
}
