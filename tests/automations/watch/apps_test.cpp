// The app start and close tracker against a scripted process table and desktop files.
#include "automations/watch/apps.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::automations::watch {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A process table the test edits between steps; the tracker's table reads it.
struct Script {
    // Processes the test treats as alive now, keyed by pid; the tracker only sees them after its
    // table refreshes, and tests add or erase entries between steps.
    std::map<std::uint32_t, desktop::RunningProcess> running;
    std::vector<os::InstalledApp> installed;
    // The tracker's clock, which moves only when a test adds to it by hand, as the ten-minute test
    // does.
    Clock::time_point now{};
    // Counts of installed-app list reads and of tables made through world(), which the tests
    // assert on.
    int app_reads = 0;
    int tables = 0;

    // Assigning by pid replaces any earlier entry, which is how a test models one process id
    // switching to another program.
    void start(std::uint32_t pid, std::string name, std::string exe = {}, std::vector<std::string> args = {}) {
        running[pid] = desktop::RunningProcess{pid, 1, std::move(name), std::move(exe), std::move(args)};
    }
};

class ScriptedTable : public desktop::ProcessTable {
public:
    explicit ScriptedTable(Script& s) : script_(s) {}
    // refresh copies the whole script, so an erased pid disappears from the table; refresh_pid
    // only adds or updates one pid and never removes one.
    void refresh() override { seen_ = script_.running; }
    void refresh_pid(std::uint32_t pid) override {
        if (auto it = script_.running.find(pid); it != script_.running.end()) seen_[pid] = it->second;
    }
    // The pointers point into seen_ and stay valid only until the next refresh replaces the map;
    // the std::map keeps them in ascending pid order, which ordered event comparisons rely on.
    std::vector<const desktop::RunningProcess*> processes() const override {
        std::vector<const desktop::RunningProcess*> out;
        for (const auto& [pid, p] : seen_) out.push_back(&p);
        return out;
    }
    const desktop::RunningProcess* find(std::uint32_t pid) const override {
        auto it = seen_.find(pid);
        return it == seen_.end() ? nullptr : &it->second;
    }

private:
    Script& script_;
    std::map<std::uint32_t, desktop::RunningProcess> seen_;
};

// The three factories make a table, read the installed apps and read the clock; each captures s by
// reference, so the Script must outlive the Procs built from it.
ProcsWorld world(Script& s) {
    return {
        [&s] {
            ++s.tables;
            return std::make_unique<ScriptedTable>(s);
        },
        [&s] {
            ++s.app_reads;
            return s.installed;
        },
        [&s] { return s.now; },
    };
}

// The second flag is the filter's any switch, which also takes in installed apps as AppsTest
// shows.
AppFilter names(std::vector<std::string> n, bool any = false) { return {std::move(n), any}; }

// initial marks a state report given on a sync rather than a change.
Event started(const std::string& app, const std::string& process, bool initial = false) {
    return {"app_started", json{{"app", app}, {"process", process}}, initial};
}
Event closed(const std::string& app, const std::string& process) {
    return {"app_closed", json{{"app", app}, {"process", process}}, false};
}
using Events = std::vector<Event>;

// The cases show these rules: names are trimmed, and empty strings, "--" and non-strings are
// dropped; a bare string instead of an array gives no names; any is set only by a boolean true,
// not by "true" or 1; non-object parameters give the defaults.
TEST(AppFilterTest, ReadsTheParameters) {
    struct Case {
        json params;
        std::vector<std::string> names;
        bool any;
    };
    const std::vector<Case> cases = {
        {json{{"apps", {"  Steam ", "", "--", 42}}}, {"Steam"}, false},
        {json{{"apps", "firefox"}, {"any", true}}, {}, true},
        {json{{"any", "true"}}, {}, false},
        {json::array(), {}, false},
        {json{{"apps", {"Firefox", "code"}}, {"any", 1}}, {"Firefox", "code"}, false},
    };
    for (const auto& c : cases) {
        AppFilter f = apps(c.params);
        EXPECT_EQ(f.names, c.names) << c.params.dump();
        EXPECT_EQ(f.any, c.any) << c.params.dump();
    }
}

// The cases show keys are lowercased with punctuation dropped and a trailing ".exe" removed, taken
// from name, executable and first argument; a key equal to the one before it is not repeated,
// while a later repeat is kept, as in python3. A name that is only ".exe" gives no keys and an
// empty display name.
TEST(ProcessKeysTest, NameExecutableAndFirstArgument) {
    struct Case {
        desktop::RunningProcess p;
        std::vector<std::string> keys;
        std::string display;
    };
    const std::vector<Case> cases = {
        {{1, 1, "firefox-bin", "/usr/lib/firefox/firefox-bin", {"/usr/lib/firefox/firefox"}},
         {"firefoxbin", "firefox"},
         "firefox-bin"},
        {{1, 1, "Setup.EXE", "", {"C:\\Games\\Setup.EXE"}}, {"setup"}, "Setup"},
        {{1, 1, "Setup.Exe", "", {}}, {"setup"}, "Setup.Exe"},
        {{1, 1, ".exe", "", {}}, {}, ""},
        {{1, 1, "python3", "/usr/bin/python3.11", {"python3", "tool.py"}},
         {"python3", "python311", "python3"},
         "python3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys(c.p), c.keys) << c.p.name;
        EXPECT_EQ(display_name(c.p), c.display) << c.p.name;
    }
}

// s is declared before procs so it is built first; world(s) captures it by reference.
class ProcsTest : public ::testing::Test {
protected:
    Script s;
    Procs procs{world(s)};
};

TEST_F(ProcsTest, NamedEntryMatchesByNameExecutableOrArgument) {
    const std::vector<desktop::RunningProcess> forms = {
        {10, 1, "firefox", "", {}},
        {10, 1, "firefox-bin", "", {}},
        {10, 1, "GeckoMain", "", {"/usr/lib/firefox/firefox"}},
    };
    for (const auto& form : forms) {
        // A fresh Procs for each form makes its first step a silent baseline with nothing running,
        // so the second step reports the form as a start.
        Procs p{world(s)};
        s.running.clear();
        EXPECT_EQ(p.step(names({"Firefox"}), std::nullopt, false), Events{});
        s.running[10] = form;
        // The event takes the app name as the filter spells it and the process name as the table
        // shows it.
        EXPECT_EQ(p.step(names({"Firefox"}), std::nullopt, false), (Events{started("Firefox", form.name)}));
    }
}

TEST_F(ProcsTest, AProcessThatBecomesTheAppByExecIsReportedOnceEachWay) {
    const auto firefox = names({"Firefox"});
    // "firefox" appears only in later arguments of the launcher, which the key rules do not read,
    // so nothing matches yet.
    s.start(10, "bash", "/usr/bin/bash", {"bash", "-c", "sleep 1; exec firefox"});
    EXPECT_EQ(procs.step(firefox, firefox, false), Events{});
    // A launcher script runs a while first.
    EXPECT_EQ(procs.step(firefox, firefox, false), Events{});
    // The same id and start time under the new program.
    s.start(10, "firefox", "/usr/lib/firefox/firefox", {"/usr/lib/firefox/firefox"});
    // Same pid, new program: this step reports one start, and the next reports nothing more.
    EXPECT_EQ(procs.step(firefox, firefox, false), (Events{started("Firefox", "firefox")}));
    EXPECT_EQ(procs.step(firefox, firefox, false), Events{});
    s.running.erase(10);
    // The close carries the process name last seen, firefox, not bash.
    EXPECT_EQ(procs.step(firefox, firefox, false), (Events{closed("Firefox", "firefox")}));
}

TEST_F(ProcsTest, SubstringMatchAndMergedEntries) {
    // A silent first step, so the processes started afterwards count as changes.
    procs.step(names({"code"}), names({"spotify"}), false);
    s.start(5, "vscode");
    s.start(6, "spotify");
    // "code" matches "vscode" as a substring; "Spotify" matches "spotify" regardless of case.
    EXPECT_THAT(procs.step(names({"code", "Spotify"}), names({"spotify"}), false),
                ::testing::UnorderedElementsAre(started("code", "vscode"), started("Spotify", "spotify")));
    s.running.erase(6);
    EXPECT_EQ(procs.step(names({"code", "Spotify"}), names({"spotify"}), false),
              (Events{closed("Spotify", "spotify")}));
}

// The first step after construction or reset reports nothing, even for a running app, unless it is
// a sync, which reports with initial set.
TEST_F(ProcsTest, FirstStepIsABaselineUnlessItIsASync) {
    s.start(7, "spotify");
    EXPECT_EQ(procs.step(names({"Spotify"}), std::nullopt, false), Events{});
    procs.reset();
    EXPECT_EQ(procs.step(names({"Spotify"}), std::nullopt, true), (Events{started("Spotify", "spotify", true)}));
    // A later sync while it runs tells its state again; closing is a change.
    EXPECT_EQ(procs.step(names({"Spotify"}), names({"Spotify"}), true), (Events{started("Spotify", "spotify", true)}));
    s.running.clear();
    EXPECT_EQ(procs.step(names({"Spotify"}), names({"Spotify"}), false), (Events{closed("Spotify", "spotify")}));
}

TEST_F(ProcsTest, AnInstalledAppAndANamedOne) {
    // firefox is both named and installed but gives one event under the filter's spelling; the
    // events follow pid order 20 then 21.
    s.installed = {{"Firefox", "firefox", "firefox", ""}, {"Text Editor", "gedit", "gedit", ""}, {"X", "x", "x", ""}};
    AppFilter f = names({"firefox"}, true);
    procs.step(f, f, false);
    s.start(20, "firefox");
    s.start(21, "gedit");
    s.start(22, "x");  // a one-letter program key never counts
    EXPECT_EQ(procs.step(f, f, false), (Events{started("firefox", "firefox"), started("gedit", "gedit")}));
    // Two processes of one app: closed only when the last ends.
    s.start(23, "gedit");
    // A second process of an app already running adds no event.
    EXPECT_EQ(procs.step(f, f, false), Events{});
    s.running.erase(21);
    EXPECT_EQ(procs.step(f, f, false), Events{});
    s.running.erase(23);
    EXPECT_EQ(procs.step(f, f, false), (Events{closed("gedit", "gedit")}));
}

// The first step reads the desktop files; 599 s later they are not read again, and at 600 s they
// are.
TEST_F(ProcsTest, DesktopFilesAreReadAtMostEveryTenMinutes) {
    AppFilter any = names({}, true);
    procs.step(any, std::nullopt, false);
    s.now += std::chrono::seconds(599);
    procs.step(any, std::nullopt, false);
    EXPECT_EQ(s.app_reads, 1);
    s.now += std::chrono::seconds(1);
    procs.step(any, std::nullopt, false);
    EXPECT_EQ(s.app_reads, 2);
    // Not read at all while nobody asks for any app; the table is made once.
    procs.step(names({"x"}), std::nullopt, false);
    EXPECT_EQ(s.app_reads, 2);
    EXPECT_EQ(s.tables, 1);
}

// A filter with no names and any off gives an empty baseline; adding "Steam" while it runs is
// reported on the next step.
TEST_F(ProcsTest, AddingAnEntryWhileTheAppRunsReportsItNext) {
    s.start(30, "steam");
    procs.step(names({}), std::nullopt, false);
    EXPECT_EQ(procs.step(names({"Steam"}), std::nullopt, false), (Events{started("Steam", "steam")}));
    // Removing it while it runs reports nothing.
    EXPECT_EQ(procs.step(names({}), names({}), false), Events{});
}

// After reset a second table is made, and its first step is again a silent baseline even for a
// process started in between.
TEST_F(ProcsTest, ResetGivesASilentBaselineAndANewTable) {
    procs.step(names({"steam"}), std::nullopt, false);
    procs.reset();
    s.start(30, "steam");
    EXPECT_EQ(procs.step(names({"steam"}), std::nullopt, false), Events{});
    EXPECT_EQ(s.tables, 2);
}

}  // namespace
}  // namespace corvane::automations::watch
