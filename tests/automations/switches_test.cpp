/*
 * Checks the automations setters that change the stored config: each updates the in-memory Config,
 * saves it to the file under the test's temporary home and may wake the sync loop. stored reads
 * memory and saved reloads the file, so each test can tell a change that was kept from one that
 * was written.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "automations/commands.hpp"
#include "config/config.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

class Switches : public testing::Test {
protected:
    Config stored() { return state.config.copy(); }
    // What the file holds now.
    Config saved() { return config::load(); }

    test::TempHome home;
    AppState state{Config{}};
};

TEST_F(Switches, EachSetterSavesAndWakesTheSyncLoop) {
    ASSERT_TRUE(runtime::block_on(automations::set_automations(state, false)).ok());
    EXPECT_FALSE(stored().automations);
    EXPECT_FALSE(saved().automations);
    EXPECT_TRUE(state.automations.wake.pending());

    ASSERT_TRUE(runtime::block_on(automations::set_run_commands(state, CommandMode::ask)).ok());
    EXPECT_EQ(saved().run_commands, CommandMode::ask);
    // Changing the command mode does not wake the event sender.
    EXPECT_FALSE(state.automations.send_wake.pending());
}

TEST_F(Switches, SwitchKeysGoToTheOffListOrTheClipboardSwitch) {
    struct Step {
        const char* key;
        bool on;
        std::vector<std::string> off;
        bool share_clipboard;
    };
    // Turning a key off appends it once, moving it to the end if already there; turning it on
    // removes it. Only the exact lowercase value:clipboard goes to share_clipboard;
    // Value:clipboard is an ordinary key.
    const Step steps[] = {
        {"action:ring", false, {"action:ring"}, false},
        {"trigger:idle", false, {"action:ring", "trigger:idle"}, false},
        {"action:ring", false, {"trigger:idle", "action:ring"}, false},  // moved to the end, once
        {"value:clipboard", true, {"trigger:idle", "action:ring"}, true},
        {"Value:clipboard", false, {"trigger:idle", "action:ring", "Value:clipboard"}, true},
        {"action:ring", true, {"trigger:idle", "Value:clipboard"}, true},
        {"value:clipboard", false, {"trigger:idle", "Value:clipboard"}, false},
        {"never:listed", true, {"trigger:idle", "Value:clipboard"}, false},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(runtime::block_on(automations::set_automation_switch(state, step.key, step.on)).ok()) << step.key;
        EXPECT_EQ(saved().automations_off, step.off) << step.key;
        EXPECT_EQ(saved().share_clipboard, step.share_clipboard) << step.key;
    }
}

TEST_F(Switches, ForgettingACommandRemovesEveryCopyAndSavesEvenWhenNoneIsThere) {
    state.config.update([&](auto& v) { v.approved_commands = {"ls", "uptime", "ls"}; });
    ASSERT_TRUE(runtime::block_on(automations::forget_command(state, "ls")).ok());
    EXPECT_EQ(saved().approved_commands, std::vector<std::string>{"uptime"});
    // With the file gone, forgetting a command that is not there must still write it.
    fs::remove(config::config_path());
    ASSERT_TRUE(runtime::block_on(automations::forget_command(state, "not there")).ok());
    EXPECT_TRUE(fs::exists(config::config_path()));
}

TEST_F(Switches, AFailedSaveKeepsTheChangeReturnsTheErrorAndWakesNothing) {
    fs::create_directories(config::config_path() / "in-the-way");
    auto result = runtime::block_on(automations::set_automations(state, false));
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().empty());
    EXPECT_FALSE(stored().automations);
    // Nothing is woken when the save fails, although the change stays in memory.
    EXPECT_FALSE(state.automations.wake.pending());
}

}  // namespace
