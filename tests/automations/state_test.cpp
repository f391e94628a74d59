/*
 * Checks the automations view that automations_state builds as JSON: its key order and defaults
 * when signed out, the action, trigger and value rows with their on flags and notes, the log,
 * approvals and the watcher hook. Each test gets a temporary home for its config and a PATH naming
 * only an empty folder, so the notes about missing tools do not depend on the machine. Switches
 * are changed through the setters or by editing config and engine state directly, then read back
 * through state_now and row.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "automations/automations.hpp"
#include "automations/commands.hpp"
#include "automations/log.hpp"
#include "config/config.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace corvane;
using namespace corvane::automations;
using nlohmann::json;
namespace fs = std::filesystem;

// PATH points at an empty folder of the test's own, so which tools exist is known.
class State : public testing::Test {
protected:
    void SetUp() override {
        (void)config::config_path();
        // Kept so TearDown can restore PATH for the tests that follow.
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        tools_ = home.root() / "bin";
        fs::create_directories(tools_);
        setenv("PATH", tools_.c_str(), 1);
    }
    void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }
    // Only the file's presence is given; the test below expects that alone to count as the tool
    // being installed.
    void install(const char* tool) { std::ofstream(tools_ / tool) << "#!/bin/sh\n"; }

    // automations_state keeps its keys in insertion order; the round trip through text gives a
    // plain json that compares with the literals below.
    json state_now() { return json::parse(automations_state(state).dump()); }
    // Returns the first row in the list with that type, or null when there is none.
    json row(const json& s, const char* list, const char* type) {
        for (const auto& r : s[list]) {
            if (r["type"] == type) return r;
        }
        return nullptr;
    }

    test::TempHome home;
    AppState state{Config{}};
    fs::path tools_;
    std::string saved_path_;
};

TEST_F(State, SignedOutAndNeverSynced) {
    const auto text = automations_state(state).dump();
    auto s = json::parse(text);
    std::vector<std::string> keys;
    const auto ordered = automations_state(state);
    for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"signed_in", "enabled", "status", "error", "subscriptions", "actions",
                                        "triggers", "values", "run_commands", "approved_commands", "log", "asks"}));
    EXPECT_EQ(s["signed_in"], false);
    EXPECT_EQ(s["enabled"], true);
    EXPECT_EQ(s["status"], "off");
    EXPECT_EQ(s["error"], nullptr);
    EXPECT_EQ(s["run_commands"], "off");
    EXPECT_EQ(s["log"], json::array());
    EXPECT_EQ(s["asks"], json::array());
}

TEST_F(State, RowsInTableOrderWithTheirNotes) {
    state.config.update([&](auto& v) {
        v.access_token = "t";
        // Entries name a kind and a type; each listed one shows with on false.
        v.automations_off = {"trigger:idle", "value:volume", "action:ring"};
        v.approved_commands = {"uptime", "ls"};
    });
    state.automations.inner.update([&](auto& v) {
        // With screen_ok set the screen trigger carries no note, while idle and active still do.
        v.screen_ok = true;
        v.status = "error";
        v.error = "Corvane answered 500";
        v.subs = {Subscription{"idle", json{{"minutes", 5}}}};
    });
    auto s = state_now();
    EXPECT_EQ(s["signed_in"], true);
    EXPECT_EQ(s["status"], "error");
    EXPECT_EQ(s["error"], "Corvane answered 500");
    EXPECT_EQ(automations_state(state)["subscriptions"].dump(), R"([{"type":"idle","params":{"minutes":5}}])");

    std::vector<std::string> actions;
    for (const auto& r : s["actions"]) actions.push_back(r["type"]);
    EXPECT_EQ(actions, (std::vector<std::string>{"notify", "open_url", "open_app", "media", "set_volume", "clipboard",
                                                 "lock_screen", "speak", "ring", "ask", "ask_text", "ask_number",
                                                 "get_values"}));
    EXPECT_EQ(automations_state(state)["actions"][0].dump(), R"({"type":"notify","on":true,"note":null})");
    EXPECT_EQ(row(s, "actions", "ring")["on"], false);
    // PATH holds no tools, so both notes name what to install.
    EXPECT_EQ(row(s, "actions", "speak")["note"], "Install speech-dispatcher or espeak-ng to let this computer speak");
    EXPECT_EQ(row(s, "actions", "set_volume")["note"], "Install wpctl, pactl or amixer to change the volume");

    EXPECT_EQ(s["triggers"].size(), 8u);
    EXPECT_EQ(row(s, "triggers", "idle"),
              json({{"type", "idle"}, {"on", false}, {"note", "This desktop doesn't tell apps about it"}}));
    EXPECT_EQ(row(s, "triggers", "active")["note"], "This desktop doesn't tell apps about it");
    EXPECT_EQ(row(s, "triggers", "screen")["note"], nullptr);
    EXPECT_EQ(row(s, "triggers", "charging")["note"], "This computer has no battery");
    EXPECT_EQ(row(s, "triggers", "startup")["note"], nullptr);

    EXPECT_EQ(s["values"].size(), 8u);
    EXPECT_EQ(row(s, "values", "volume")["on"], false);
    EXPECT_EQ(row(s, "values", "clipboard")["on"], false);
    EXPECT_EQ(s["approved_commands"], json({"uptime", "ls"}));
}

TEST_F(State, ToolNotesFollowTheToolsAndTheMasterSwitch) {
    install("espeak-ng");
    auto s = state_now();
    EXPECT_EQ(row(s, "actions", "speak")["note"], nullptr);
    ASSERT_TRUE(runtime::block_on(set_automations(state, false)).ok());
    s = state_now();
    // With the master switch off the tool notes are left out, though no volume tool was installed.
    EXPECT_EQ(row(s, "actions", "set_volume")["note"], nullptr);
    EXPECT_EQ(s["enabled"], false);
}

TEST_F(State, TheClipboardSwitchDrivesItsValueRow) {
    // The clipboard value follows the share_clipboard switch rather than the off list; volume goes
    // through the off list.
    ASSERT_TRUE(runtime::block_on(set_automation_switch(state, "value:clipboard", true)).ok());
    EXPECT_EQ(row(state_now(), "values", "clipboard")["on"], true);
    ASSERT_TRUE(runtime::block_on(set_automation_switch(state, "value:volume", false)).ok());
    EXPECT_EQ(row(state_now(), "values", "volume")["on"], false);
}

TEST_F(State, AFailedSaveStillShowsTheNewSwitch) {
    // A folder inside the config path makes saving fail; the switch still shows off from memory.
    fs::create_directories(config::config_path() / "in-the-way");
    EXPECT_FALSE(runtime::block_on(set_automation_switch(state, "trigger:screen", false)).ok());
    EXPECT_EQ(row(state_now(), "triggers", "screen")["on"], false);
}

TEST_F(State, TheLogIsShownAndCleared) {
    LogEntry e;
    e.time = 9;
    e.automation = "Lights";
    e.kind = "action";
    e.what = "notify";
    e.ok = false;
    e.message = "nope";
    e.test = true;
    add_log(state, e);
    EXPECT_EQ(
        automations_state(state)["log"].dump(),
        R"([{"time":9,"automation":"Lights","kind":"action","what":"notify","detail":"","ok":false,"message":"nope","test":true}])");
    clear_automation_log(state);
    EXPECT_EQ(state_now()["log"], json::array());
    // Clearing removes the log file as well as the entries.
    EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(State, AnApprovalIsAddedOnceAndSaved) {
    approve_command(state, "uptime");
    approve_command(state, "uptime");
    // flush writes any pending config save so config::load sees it.
    state.config_saves.flush();
    EXPECT_EQ(config::load().approved_commands, std::vector<std::string>{"uptime"});
    // Approving a command saves it but does not wake the sync loop.
    EXPECT_FALSE(state.automations.wake.pending());
}

TEST_F(State, TheWatcherHookPublishesItsFlags) {
    // The three flags are read back as the idle, screen and battery_level rows, in that order.
    watcher_ready(state, Probes{true, false, true});
    // The sync still waits for the flags: its first pass publishes them, no extra pass.
    EXPECT_FALSE(state.automations.wake.pending());
    auto s = state_now();
    EXPECT_EQ(row(s, "triggers", "idle")["note"], nullptr);
    EXPECT_EQ(row(s, "triggers", "screen")["note"], "This desktop doesn't tell apps about it");
    EXPECT_EQ(row(s, "triggers", "battery_level")["note"], nullptr);
    EXPECT_TRUE(state.automations.inner.with([](const EngineState& i) { return i.watch_ready; }));
}

// sync_went_ahead marks a pass that published without the watcher, so its flags now need another
// pass.
TEST_F(State, TheWatcherHookWakesASyncThatWentAheadWithoutIt) {
    state.automations.inner.update([](EngineState& i) { i.sync_went_ahead = true; });
    watcher_ready(state, Probes{true, false, true});
    EXPECT_TRUE(state.automations.wake.pending());
}

}  // namespace
