/*
 * Tests how actions::run refuses work before any steps run. Types outside the known table are
 * refused by name before any switch is checked. A switched-off action fails unsettled and carries
 * the hint for turning it back on. A kind without steps in this build is never reported as done.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "automations/actions/runner.hpp"
#include "automations/switches.hpp"
#include "platform/runtime/runtime.hpp"

namespace {

using namespace corvane;
using namespace corvane::automations;

// Each run gets its own AppState holding a copy of the given config, so runs share no engine
// state; the title is a number on purpose.
Outcome run_kind(AppState& shared_config, const std::string& type) {
    auto state = std::make_shared<AppState>(shared_config.config.copy());
    Incoming in;
    in.id = 1;
    in.type = type;
    in.params = nlohmann::json{{"title", 5}};
    return runtime::block_on(actions::run(std::make_shared<Engine>(state, Reach{}), in));
}

TEST(Runner, KindsOutsideTheTableAreRefusedBeforeTheSwitches) {
    AppState off{Config{}};
    off.config.update([&](Config& c) { c.automations = false; });
    // Automations are switched off here, yet the refusal is the unknown-kind message, so the table
    // check comes first. The match is case-sensitive: "Notify" is not "notify".
    EXPECT_EQ(run_kind(off, "Notify").message, "This version of the desktop app can't do “Notify”");
    EXPECT_FALSE(run_kind(off, "Notify").ok);
    EXPECT_EQ(run_kind(off, "").message, "This version of the desktop app can't do “”");
}

TEST(Runner, ASwitchedOffActionFailsWithItsHint) {
    AppState s{Config{}};
    s.config.update([&](Config& c) { c.automations_off = {"action:notify"}; });
    auto outcome = run_kind(s, "notify");
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.settled);
    EXPECT_EQ(outcome.message, "It's switched off in the Corvane desktop app's Automations tab");
    s.config.update([&](Config& c) { c.automations_off.clear(); });
    // With the off-list cleared, run_command still fails under its own switch and gives a
    // dedicated hint.
    EXPECT_EQ(run_kind(s, "run_command").message, "Run commands is off in the desktop app (Automations tab)");
}

TEST(Runner, AKindWithoutStepsInThisBuildIsNeverReportedAsDone) {
    AppState s{Config{}};
    s.config.update([&](Config& c) { c.run_commands = CommandMode::on; });
    for (auto kind : action_types) {
        // Skips kinds that have steps or that action_needs flags; the rest must fail with the
        // can't-do message.
        if (actions::steps_of(kind) != nullptr || action_needs(s.config.copy(), kind)) continue;
        auto outcome = run_kind(s, std::string(kind));
        EXPECT_FALSE(outcome.ok) << kind;
        EXPECT_EQ(outcome.message, "This version of the desktop app can't do “" + std::string(kind) + "”");
    }
}

}  // namespace
