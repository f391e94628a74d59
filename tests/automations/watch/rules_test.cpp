// The watcher's decisions, cycle by cycle, as tables.
#include "automations/watch/rules.hpp"

#include <gtest/gtest.h>

namespace corvane::automations::watch {
namespace {

using nlohmann::json;
using Events = std::vector<Event>;

// Minutes accept a positive integer or an array of them; the result is sorted and deduplicated,
// and 0, values above 240, negatives, fractions and strings are dropped.
TEST(ParametersTest, MinutesAndLevels) {
    struct Case {
        json params;
        std::vector<std::uint64_t> marks;
    };
    const std::vector<Case> mark_cases = {
        {json{{"minutes", 5}}, {5}},  {json{{"minutes", {300, 0, 10, 10, 2}}}, {2, 10}},
        {json{{"minutes", "5"}}, {}}, {json{{"minutes", 5.5}}, {}},
        {json{{"minutes", -5}}, {}},  {json{{"minutes", {240, 241, -1, "3", 1}}}, {1, 240}},
        {json::object(), {}},
    };
    for (const auto& c : mark_cases) EXPECT_EQ(idle_marks(c.params), c.marks) << c.params.dump();

    struct LevelCase {
        json params;
        std::vector<std::uint8_t> levels;
    };
    // Levels keep list order and duplicates; 0, 100, fractions and strings are dropped, and a bare
    // number gives nothing, unlike minutes.
    const std::vector<LevelCase> level_cases = {
        {json{{"levels", {80, 20, 20, 0, 100, 50.5, "30"}}}, {80, 20, 20}},
        {json{{"levels", 20}}, {}},
        {json(nullptr), {}},
    };
    for (const auto& c : level_cases) EXPECT_EQ(levels(c.params), c.levels) << c.params.dump();
}

// Each case is woke when the wall clock moved more than 120 s beyond the monotonic elapsed time:
// 1123 − 1000 − 2 = 121 is woke, while 120 is not.
TEST(WokeTest, WallClockAheadOfTheMonotonicOne) {
    struct Case {
        std::int64_t wall, last;
        std::uint64_t elapsed;
        bool woke;
    };
    const std::vector<Case> cases = {
        {1000, 998, 2, false},   // an ordinary cycle
        {1602, 1000, 2, true},   // ten minutes suspended
        {1122, 1000, 2, false},  // 120 s ahead: not yet
        {1123, 1000, 2, true},   // 121 s ahead
        {500, 1000, 2, false},   // clock set back
        {INT64_MAX, INT64_MIN, 0, true},
    };
    for (const auto& c : cases) EXPECT_EQ(woke(c.wall, c.last, c.elapsed), c.woke) << c.wall << " " << c.last;
}

Event idle_event(std::uint64_t m, bool initial = false) { return {"idle", json{{"minutes", m}}, initial}; }
Event active_event(std::uint64_t m) { return {"active", json{{"idle_minutes", m}}, false}; }

// Samples are idle seconds: 60 fires the 1-minute mark, 62 does not repeat it, 300 fires 5, and
// dropping to 3 after 420 reports active with 420 / 60 = 7 minutes. A later 400 fires both marks
// at once in ascending order.
TEST(IdleRulesTest, MarksFireOnceAndActiveEndsThePeriod) {
    const json params{{"minutes", {1, 5}}};
    struct Step {
        std::optional<std::uint64_t> sample;
        bool active;
        bool initial;
        Events events;
    };
    const std::vector<Step> steps = {
        {30, true, false, {}},
        {60, true, false, {idle_event(1)}},
        {62, true, false, {}},
        {std::nullopt, true, false, {}},  // no sample: nothing changes
        {300, true, false, {idle_event(5)}},
        {420, true, false, {}},
        {3, true, false, {active_event(7)}},
        {400, true, false, {idle_event(1), idle_event(5)}},  // several marks at once
        {1, false, false, {}},                               // ends the period without "active"
        {70, true, false, {idle_event(1)}},
    };
    IdleState state;
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(idle_rules(state, steps[i].sample, params, steps[i].active, steps[i].initial), steps[i].events)
            << "step " << i;
}

TEST(IdleRulesTest, StateReportOnASync) {
    IdleState state;
    const json params{{"minutes", {5, 10, 15}}};
    // A sync at 720 s reports 12 minutes with initial set and counts marks 5 and 10 as passed, so
    // 800 fires nothing and 900 fires only 15.
    EXPECT_EQ(idle_rules(state, 720, params, false, true), (Events{idle_event(12, true)}));
    EXPECT_EQ(idle_rules(state, 800, params, false, false), Events{});
    EXPECT_EQ(idle_rules(state, 900, params, false, false), (Events{idle_event(15)}));
    // Marks that do not read still give the state report.
    IdleState fresh;
    // With no readable marks a sync still reports, here 10 s as 0 minutes.
    EXPECT_EQ(idle_rules(fresh, 10, json{{"minutes", "5"}}, false, true), (Events{idle_event(0, true)}));
    // Without "idle" subscribed, only the period is tracked.
    EXPECT_EQ(idle_rules(fresh, 120, std::nullopt, true, true), Events{});
    EXPECT_EQ(idle_rules(fresh, 0, std::nullopt, true, false), (Events{active_event(2)}));
}

TEST(ScreenRuleTest, ChangesAndStateReports) {
    auto screen = [](const char* s, bool initial) { return Event{"screen", json{{"state", s}}, initial}; };
    struct Step {
        bool locked, initial;
        std::optional<Event> event;
    };
    const std::vector<Step> steps = {
        {true, false, std::nullopt},  // baseline
        {true, false, std::nullopt},
        {false, false, screen("unlocked", false)},
        {false, true, screen("unlocked", true)},
        {true, false, screen("locked", false)},
    };
    // The caller holds last, which starts empty, so the first call only stores a baseline; later
    // calls report changes, and a sync repeats the current state even when unchanged.
    std::optional<bool> last;
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(screen_rule(last, steps[i].locked, steps[i].initial), steps[i].event) << "step " << i;
}

Event level_event(std::uint8_t level, bool charging, bool initial = false) {
    return {"battery_level", json{{"charging", charging}, {"level", level}}, initial};
}
Event charging_event(bool charging, bool initial = false) {
    return {"charging", json{{"charging", charging}, {"source", charging ? "ac" : ""}}, initial};
}

TEST(BatteryRulesTest, CrossingsAndTheCharger) {
    struct Case {
        std::vector<std::uint8_t> readings;
        json levels;
        Events last_events;  // of the last reading
    };
    const std::vector<Case> cases = {
        {{22, 19}, json{{"levels", {20, 80}}}, {level_event(19, false)}},
        {{19, 20}, json{{"levels", {20}}}, {level_event(20, false)}},
        {{20, 19}, json{{"levels", {20}}}, {}},
        {{90, 10}, json{{"levels", {50, 20, 80}}}, {level_event(10, false)}},  // one event, first in list order
        {{30, 10}, json{{"levels", 20}}, {}},
    };
    // Fresh state per case; the first reading is a baseline, and only the events of the last
    // reading are compared.
    for (const auto& c : cases) {
        BatteryState state;
        Events events;
        for (std::uint8_t r : c.readings) events = battery_rules(state, {false, r}, c.levels, false, false);
        EXPECT_EQ(events, c.last_events) << c.levels.dump();
    }
}

TEST(BatteryRulesTest, FirstReadingIsAStateReportThenChanges) {
    BatteryState state;
    EXPECT_TRUE(battery_due(false, 1, state));
    // The first reading is a state report with initial set even though the last argument is false,
    // and it also gives the charging state.
    EXPECT_EQ(battery_rules(state, {true, 50}, json::object(), true, false),
              (Events{level_event(50, true, true), charging_event(true, true)}));
    EXPECT_FALSE(battery_due(false, 16, state));
    EXPECT_TRUE(battery_due(false, 30, state));
    EXPECT_TRUE(battery_due(true, 31, state));
    // Without level parameters an unplugged charger gives only a charging event, and the drop from
    // 50 to 49 gives no level event on the sync.
    EXPECT_EQ(battery_rules(state, {false, 50}, std::nullopt, true, false), (Events{charging_event(false)}));
    EXPECT_EQ(battery_rules(state, {false, 49}, std::nullopt, true, true), (Events{charging_event(false, true)}));
}

}  // namespace
}  // namespace corvane::automations::watch
