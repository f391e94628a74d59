/*
 * Covers the rules that decide what the automation engine offers and how it talks to the service.
 * These include parsing Retry-After, choosing error text, and the switch rules gating actions,
 * triggers and values. They also include the capabilities document, reading trigger subscriptions,
 * the event queue and event bodies, the meaning of each reply and the back-off, and result bodies
 * and cancel ids. Small helpers stand in for installed apps and for the tool lookup that
 * action_needs and capabilities_document take as a predicate.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "automations/call.hpp"
#include "automations/capabilities.hpp"
#include "automations/events.hpp"
#include "automations/intake.hpp"
#include "automations/switches.hpp"
#include "automations/sync.hpp"
#include "platform/json/json.hpp"

namespace {

using namespace corvane;
using namespace corvane::automations;
using nlohmann::json;

// Builds an app from a display name and an exec key, leaving the other two fields empty.
os::InstalledApp app(std::string name, std::string exec_key) {
    return os::InstalledApp{std::move(name), std::move(exec_key), "", ""};
}

// Tool lookups passed as predicates: nothing found, everything found, or only the single name
// compared.
bool no_tools(std::string_view) { return false; }
bool every_tool(std::string_view) { return true; }
bool only_espeak(std::string_view p) { return p == "espeak"; }

// Only an optional single plus followed by decimal digits is accepted. Other signs, decimals,
// dates, trailing spaces, non-ASCII bytes and a value past the 64-bit range all give nullopt.
TEST(Replies, RetryAfterIsWholeSecondsOnly) {
    EXPECT_EQ(retry_after_seconds("120"), 120u);
    EXPECT_EQ(retry_after_seconds("+5"), 5u);
    EXPECT_EQ(retry_after_seconds("0"), 0u);
    for (const char* bad :
         {"-1", "5.0", "", "Wed, 21 Oct 2015 07:28:00 GMT", "+", "++5", "5 ", "1é", "18446744073709551616"}) {
        EXPECT_EQ(retry_after_seconds(bad), std::nullopt) << bad;
    }
}

// A non-empty string under error is used as is. Any other body, whether an empty string, a number,
// an array or null, falls back to naming the status.
TEST(Replies, ErrorTextPrefersTheServiceSentence) {
    EXPECT_EQ(error_text(500, json{{"error", ""}}), "Corvane answered 500");
    EXPECT_EQ(error_text(400, json{{"error", "Nope."}}), "Nope.");
    EXPECT_EQ(error_text(502, json::array({1})), "Corvane answered 502");
    EXPECT_EQ(error_text(401, nullptr), "Corvane answered 401");
    EXPECT_EQ(error_text(403, json{{"error", 5}}), "Corvane answered 403");
}

// The master switch is checked first, even for an unknown kind, then the off list, then missing
// tools, so a switched-off speak reports turned_off although no tool exists. run_command also
// depends on CommandMode, and ask lets it through.
TEST(SwitchRules, ActionNeedsTakesTheFirstRuleThatHolds) {
    Config on;
    on.run_commands = CommandMode::off;
    Config off = on;
    off.automations = false;
    Config speak_off = on;
    speak_off.automations_off = {"action:speak"};

    EXPECT_EQ(action_needs(off, "notify", every_tool),
              (Need{"turned_off", "Turn on automations in the Corvane desktop app"}));
    EXPECT_EQ(action_needs(off, "no-such-kind", every_tool)->needs, "turned_off");
    EXPECT_EQ(action_needs(speak_off, "speak", no_tools),
              (Need{"turned_off", "It's switched off in the Corvane desktop app's Automations tab"}));
    EXPECT_EQ(action_needs(on, "speak", no_tools),
              (Need{"missing_tool", "Install speech-dispatcher or espeak-ng to let this computer speak"}));
    EXPECT_EQ(action_needs(on, "speak", only_espeak), std::nullopt);
    EXPECT_EQ(action_needs(on, "set_volume", no_tools),
              (Need{"missing_tool", "Install wpctl, pactl or amixer to change the volume"}));
    EXPECT_EQ(action_needs(on, "run_command", every_tool),
              (Need{"turned_off", "Run commands is off in the desktop app (Automations tab)"}));
    on.run_commands = CommandMode::ask;
    EXPECT_EQ(action_needs(on, "run_command", every_tool), std::nullopt);
    EXPECT_EQ(action_needs(on, "notify", no_tools), std::nullopt);
}

// Triggers and values are gated by their "trigger:" and "value:" entries in automations_off.
// clipboard follows share_clipboard instead, and the master switch overrides both.
TEST(SwitchRules, TriggersAndValues) {
    Config c;
    c.automations_off = {"trigger:idle", "value:volume", "value:clipboard"};
    EXPECT_FALSE(trigger_on(c, "idle"));
    EXPECT_TRUE(trigger_on(c, "screen"));
    EXPECT_FALSE(value_on(c, "volume"));
    EXPECT_TRUE(value_on(c, "name"));
    EXPECT_FALSE(value_on(c, "clipboard"));
    c.share_clipboard = true;
    EXPECT_TRUE(value_on(c, "clipboard"));  // its own switch; the off list is not consulted
    c.automations = false;
    EXPECT_FALSE(value_on(c, "clipboard"));
    EXPECT_FALSE(trigger_on(c, "screen"));
}

// Keys come out sorted in compact form, and an entry that cannot run carries needs and hint. os is
// missing from values because it is off. App triggers take the exec key as value, falling back to
// the name when the key is empty, while open_app takes the name. The one true probe adds idle and
// active to the three triggers that need no probe.
TEST(Capabilities, TheDocumentIsCompactWithSortedKeys) {
    Config c;
    c.run_commands = CommandMode::on;
    c.automations_off = {"trigger:app_closed", "value:os"};
    const std::vector<os::InstalledApp> apps = {app("Firefox Web Browser", "firefox"), app("Files", "")};
    auto doc = capabilities_document(c, Probes{true, false, false}, apps, only_espeak);
    const std::string expected =
        R"({"actions":[{"type":"notify"},{"type":"open_url"},{"type":"open_app"},{"type":"media"},)"
        R"({"hint":"Install wpctl, pactl or amixer to change the volume","needs":"missing_tool","type":"set_volume"},)"
        R"({"type":"clipboard"},{"type":"lock_screen"},{"type":"speak"},{"type":"ring"},{"type":"ask"},)"
        R"({"type":"ask_text"},{"type":"ask_number"},{"type":"get_values"},{"type":"run_command"}],)"
        R"("app":"desktop","choices":{"app_closed":[{"label":"Firefox Web Browser","value":"firefox"},)"
        R"({"label":"Files","value":"Files"}],"app_started":[{"label":"Firefox Web Browser","value":"firefox"},)"
        R"({"label":"Files","value":"Files"}],"open_app":[{"label":"Firefox Web Browser","value":"Firefox Web Browser"},)"
        R"({"label":"Files","value":"Files"}]},"os":"linux","protocol":1,)"
        R"("triggers":[{"type":"startup"},{"type":"app_started"},)"
        R"({"hint":"It's switched off in the Corvane desktop app's Automations tab","needs":"turned_off","type":"app_closed"},)"
        R"({"type":"idle"},{"type":"active"}],"values":["active_app","idle_seconds","volume","name","battery","charging"],)"
        R"("version":"0.6.3"})";
    EXPECT_EQ(corvane::json::compact(doc), expected);
}

// With the master switch off, every action and all eight triggers are marked off and no values are
// offered. The app choices are still listed.
TEST(Capabilities, MasterSwitchOffTurnsEverythingOffButKeepsTheChoices) {
    Config c;
    c.automations = false;
    auto doc = capabilities_document(c, Probes{true, true, true}, {app("A", "a")}, every_tool);
    for (const auto& a : doc["actions"]) EXPECT_EQ(a["hint"], "Turn on automations in the Corvane desktop app");
    ASSERT_EQ(doc["triggers"].size(), 8u);
    for (const auto& t : doc["triggers"]) EXPECT_EQ(t["needs"], "turned_off");
    EXPECT_EQ(doc["values"], json::array());
    EXPECT_EQ(doc["choices"]["open_app"].size(), 1u);
}

// Each list stops at 300 entries, and labels are clipped to 80 characters. open_app keeps both
// leading apps because their names differ, but app_started drops the second one because its key
// matches dup.
TEST(Capabilities, ChoicesAreCappedDeduplicatedAndClipped) {
    std::vector<os::InstalledApp> apps;
    for (int i = 0; i < 350; ++i) apps.push_back(app("App " + std::to_string(i), "app" + std::to_string(i)));
    apps.insert(apps.begin(), {app(std::string(100, 'L'), "dup"), app("Second", " DUP.exe ")});
    auto doc = capabilities_document(Config{}, Probes{}, apps, every_tool);
    const auto& open = doc["choices"]["open_app"];
    const auto& started = doc["choices"]["app_started"];
    EXPECT_EQ(open.size(), 300u);
    EXPECT_EQ(started.size(), 300u);
    EXPECT_EQ(open[0]["label"], std::string(80, 'L'));
    EXPECT_EQ(open[1]["value"], "Second");
    EXPECT_EQ(started[0]["value"], "dup");
    EXPECT_EQ(started[1]["value"], "app0");  // " DUP.exe " has the key of "dup"
    // Without probes only the three triggers that need none are offered.
    EXPECT_EQ(doc["triggers"].size(), 3u);
}

// Entries are skipped when they are not objects or lack a known string type. Repeats are kept in
// service order. A missing params becomes an empty object, while an explicit null stays null. A
// non-array triggers value or a null document yields nothing.
TEST(Subscriptions, OnlyKnownTriggersInTheServiceOrder) {
    auto subs = read_subscriptions(json::parse(
        R"({"triggers":[{"type":"idle"},{"type":"foo"},{"params":{}},{"type":"idle","params":{"minutes":[5]}},)"
        R"({"type":"screen","params":null},"x",{"type":7}]})"));
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(subs[0].type, "idle");
    EXPECT_EQ(subs[0].params, json::object());
    EXPECT_EQ(subs[1].params, json({{"minutes", {5}}}));
    EXPECT_EQ(subs[2].params, nullptr);
    EXPECT_TRUE(read_subscriptions(json{{"triggers", "idle"}}).empty());
    EXPECT_TRUE(read_subscriptions(nullptr).empty());
}

// The fifty-first event pushes out the oldest (n 0), and seq counts on from 1 to 51.
TEST(Events, TheQueueKeepsTheNewestFifty) {
    EngineState inner;
    for (int i = 0; i < 51; ++i) queue_event(inner, "idle", json{{"n", i}}, false, 100 + i);
    ASSERT_EQ(inner.queue.size(), 50u);
    EXPECT_EQ(inner.queue.front().data["n"], 1);
    EXPECT_EQ(inner.queue.back().seq, 51u);
}

// Age is measured from queued_at, not at, and only entries strictly older than now minus the limit
// are dropped. At 4601 the cut-off is 1001, so the entries queued at 1000 and 999 go.
TEST(Events, StaleEventsCountFromWhenTheyWereQueued) {
    std::deque<Queued> queue(3);
    queue[0].queued_at = 1000;
    queue[0].at = 5;  // a start-up event carries the start time, hours before
    queue[1].queued_at = 999;
    queue[2].queued_at = 5000;
    drop_stale(queue, 4600, 3600);  // cut-off 1000: exactly an hour old stays
    EXPECT_EQ(queue.size(), 3u);
    drop_stale(queue, 4601, 3600);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().queued_at, 5000);
}

TEST(Events, BodiesAndDetails) {
    Queued change{"idle", json{{"minutes", 5}}, 77, false, 77, 1};
    // The body carries type, data and at, and adds initial only when it is set.
    EXPECT_EQ(corvane::json::compact(event_body(change)), R"({"at":77,"data":{"minutes":5},"type":"idle"})");
    Queued initial{"screen", json{{"state", "locked"}}, 78, true, 78, 2};
    EXPECT_EQ(corvane::json::compact(event_body(initial)),
              R"({"at":78,"data":{"state":"locked"},"initial":true,"type":"screen"})");

    struct Case {
        const char* type;
        json data;
        const char* detail;
    };
    // trigger_detail uses a value only if it has the expected type. A non-integer minutes or an
    // out-of-range level shows as 0, a non-boolean charging as unplugged, and a non-string state
    // as empty text.
    const Case cases[] = {
        {"idle", {{"minutes", 5}}, "5 min"},
        {"idle", {{"minutes", "5"}}, "0 min"},
        {"idle", {{"minutes", 5.5}}, "0 min"},
        {"active", {{"idle_minutes", 12}}, "after 12 min"},
        {"battery_level", {{"level", 20}}, "20%"},
        {"battery_level", {{"level", json(18446744073709551615ULL)}}, "0%"},
        {"charging", {{"charging", false}}, "unplugged"},
        {"charging", {{"charging", true}}, "plugged in"},
        {"charging", {{"charging", "true"}}, "unplugged"},
        {"screen", {{"state", "locked"}}, "locked"},
        {"screen", {{"state", 1}}, ""},
        {"app_started", {{"app", "firefox"}}, "firefox"},
        {"app_closed", json::object(), ""},
        {"startup", json::object(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trigger_detail(c.type, c.data), c.detail) << c.type << c.data.dump();
}

TEST(Events, WhatEachAnswerMeans) {
    auto reply = [](std::uint16_t status, std::optional<std::uint64_t> after = {}) {
        return Result<Reply>(Reply{status, nullptr, after});
    };
    // 429 is the one busy status. Redirects, 404 and 422 count as sent like 200, while 401, 500
    // and transport errors count as failed.
    EXPECT_EQ(verdict_of(reply(200)), Verdict::sent);
    EXPECT_EQ(verdict_of(reply(302)), Verdict::sent);
    EXPECT_EQ(verdict_of(reply(404)), Verdict::sent);
    EXPECT_EQ(verdict_of(reply(422)), Verdict::sent);
    EXPECT_EQ(verdict_of(reply(429)), Verdict::busy);
    EXPECT_EQ(verdict_of(reply(401)), Verdict::failed);
    EXPECT_EQ(verdict_of(reply(500)), Verdict::failed);
    EXPECT_EQ(verdict_of(Result<Reply>(error("Sign in first."))), Verdict::failed);

    SendTimes times;
    // The default SendTimes clamp the server's wait to between 1 and 600 seconds, and the wait is
    // 30 seconds when the reply gave none.
    EXPECT_EQ(busy_wait(0, times), std::chrono::seconds(1));
    EXPECT_EQ(busy_wait(5000, times), std::chrono::seconds(600));
    EXPECT_EQ(busy_wait(std::nullopt, times), std::chrono::seconds(30));
    EXPECT_EQ(busy_wait(45, times), std::chrono::seconds(45));
}

TEST(Results, BodyAndCancelIds) {
    Incoming in;
    in.id = 9;
    Outcome long_message = Outcome::fail(std::string(250, 'm'));
    auto body = result_body(in, long_message);
    // The message is clipped to 200 characters, and outputs appear only when the outcome carries
    // them.
    EXPECT_EQ(corvane::json::compact(body), R"({"id":9,"message":")" + std::string(200, 'm') + R"(","ok":false})");
    auto with = result_body(in, Outcome::with(Outcome::success("Read 1 value"), json{{"os", "linux"}}));
    EXPECT_EQ(corvane::json::compact(with), R"({"id":9,"message":"Read 1 value","ok":true,"outputs":{"os":"linux"}})");

    // The id is looked for under action_id, action, target and id, and numeric strings count. A
    // value that is not a number, or is an object, is passed over, so "x" under action falls
    // through to id 4.
    EXPECT_EQ(cancelled_id(json{{"action_id", "9"}}), 9);
    EXPECT_EQ(cancelled_id(json{{"action", 9}}), 9);
    EXPECT_EQ(cancelled_id(json{{"target", 9}}), 9);
    EXPECT_EQ(cancelled_id(json{{"action", {{"id", 9}}}}), std::nullopt);
    EXPECT_EQ(cancelled_id(json{{"action", "x"}, {"id", 4}}), 4);
}

}  // namespace
