/*
 * Backs the Automations tab: builds its state snapshot and applies its switches and command
 * approvals to the configuration. Each setter applies its change through config::update on the
 * caller's thread and returns a task that awaits the save, then wakes the sync loop only when the
 * save succeeded. approve_command changes the configuration without awaiting the save or waking
 * the loop. automations_state combines a configuration copy, the probe flags, the engine state
 * read under its lock and the log into one ordered object.
 */
#include "automations/commands.hpp"

#include <algorithm>

#include "automations/automations.hpp"
#include "automations/log.hpp"
#include "automations/questions.hpp"
#include "automations/switches.hpp"

namespace corvane::automations {
namespace {

using json::Ordered;

// A failed save skips the wake and is handed back to the caller.
runtime::Task<Status> wake_once_saved(AppState& state, config::Saving saving) {
    Status saved = co_await config::saved(std::move(saving));
    if (saved) state.automations.wake.fire();
    co_return saved;
}

// Not a coroutine: the change is made on the caller's thread, only the save is awaited.
template <class Change>
runtime::Task<Status> change_config(AppState& state, Change change) {
    // The setters' lambdas capture their parameters by reference. That holds because update runs
    // the change before change_config returns, and only the Saving value goes on into the task.
    auto saving = config::update(state, change);
    return wake_once_saved(state, std::move(saving));
}

void remove_all(std::vector<std::string>& list, const std::string& item) {
    // Removes every copy of the item, not just the first.
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

bool listed(const std::vector<std::string>& list, const std::string& key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

// Ordered keeps the keys as inserted (type, on, note), and a missing note becomes null.
Ordered row(std::string_view type, bool on, std::optional<std::string> note) {
    Ordered j = Ordered::object();
    j["type"] = type;
    j["on"] = on;
    j["note"] = json::or_null(note);
    return j;
}

Ordered action_rows(const Config& config) {
    Ordered rows = Ordered::array();
    for (auto type : action_types) {
        // run_command gets no row here; its mode goes out separately as "run_commands".
        if (type == "run_command") continue;
        std::optional<std::string> note;
        // Only a missing tool becomes a note; other needs that action_needs reports are not shown.
        if (auto need = action_needs(config, type); need && need->needs == "missing_tool") note = need->hint;
        // An action is on unless "action:<type>" is listed in automations_off.
        rows.push_back(row(type, !listed(config.automations_off, "action:" + std::string(type)), note));
    }
    return rows;
}

Ordered trigger_rows(const Config& config, const Probes& probes) {
    constexpr const char* no_signal = "This desktop doesn't tell apps about it";
    Ordered rows = Ordered::array();
    for (auto type : trigger_types) {
        std::optional<std::string> note;
        if ((type == "idle" || type == "active") && !probes.idle_ok) note = no_signal;
        if (type == "screen" && !probes.screen_ok) note = no_signal;
        if ((type == "battery_level" || type == "charging") && !probes.has_battery)
            note = "This computer has no battery";
        rows.push_back(row(type, !listed(config.automations_off, "trigger:" + std::string(type)), note));
    }
    return rows;
}

Ordered value_rows(const Config& config) {
    Ordered rows = Ordered::array();
    for (auto type : value_types) {
        // The clipboard's switch lives in share_clipboard, not automations_off, matching
        // set_automation_switch.
        bool on = type == "clipboard" ? config.share_clipboard
                                      : !listed(config.automations_off, "value:" + std::string(type));
        rows.push_back(row(type, on, std::nullopt));
    }
    return rows;
}

}  // namespace

Ordered automations_state(AppState& state) {
    // Rows are built from this copy.
    const Config config = state.config.copy();
    const Probes probes = probes_of(state);
    Ordered asks = Ordered::array();
    Ordered subs = Ordered::array();
    std::string status;
    std::optional<std::string> failure;
    // Asks and subscriptions are copied under the engine lock; the log is read after that, outside
    // it.
    state.automations.inner.with([&](const EngineState& inner) {
        for (const auto& a : inner.asks) asks.push_back(to_json(view(a)));
        for (const auto& sub : inner.subs) {
            Ordered j = Ordered::object();
            j["type"] = sub.type;
            j["params"] = sub.params;
            subs.push_back(std::move(j));
        }
        status = inner.status;
        failure = inner.error;
    });
    Ordered log = Ordered::array();
    for (const auto& entry : log_entries(state)) log.push_back(to_json(entry));

    Ordered j = Ordered::object();
    j["signed_in"] = !config.access_token.empty();
    j["enabled"] = config.automations;
    // An engine that has set no status reports "off".
    j["status"] = status.empty() ? "off" : status;
    j["error"] = json::or_null(failure);
    j["subscriptions"] = std::move(subs);
    j["actions"] = action_rows(config);
    j["triggers"] = trigger_rows(config, probes);
    j["values"] = value_rows(config);
    j["run_commands"] = config::name(config.run_commands);
    j["approved_commands"] = config.approved_commands;
    j["log"] = std::move(log);
    j["asks"] = std::move(asks);
    return j;
}

runtime::Task<Status> set_automations(AppState& state, bool enabled) {
    return change_config(state, [&](Config& c) { c.automations = enabled; });
}

runtime::Task<Status> set_run_commands(AppState& state, CommandMode mode) {
    return change_config(state, [&](Config& c) { c.run_commands = mode; });
}

runtime::Task<Status> set_automation_switch(AppState& state, const std::string& key, bool on) {
    return change_config(state, [&](Config& c) {
        // The clipboard key is stored only in share_clipboard; automations_off is left as it was.
        if (key == "value:clipboard") {
            c.share_clipboard = on;
            return;
        }
        // Removing before adding keeps at most one entry per key, and turning a switch on clears
        // every copy.
        remove_all(c.automations_off, key);
        if (!on) c.automations_off.push_back(key);
    });
}

runtime::Task<Status> forget_command(AppState& state, const std::string& command) {
    return change_config(state, [&](Config& c) { remove_all(c.approved_commands, command); });
}

void clear_automation_log(AppState& state) { clear_log(state); }

void approve_command(AppState& state, const std::string& command) {
    // A failed save is already on standard error; the approval holds in memory.
    (void)config::update(state, [&](Config& c) {
        // An already-approved command is not added again.
        if (!listed(c.approved_commands, command)) c.approved_commands.push_back(command);
    });
}

}  // namespace corvane::automations
