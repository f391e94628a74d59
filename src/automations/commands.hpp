#pragma once
// The page's automations commands: the state of the Automations tab, the switches, the
// run-command mode and its approved list, and clearing the log. The question commands
// ask_get and ask_answer live with the questions (questions.hpp).
#include <optional>
#include <string>

#include "config/config.hpp"
#include "core/app_state.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace corvane::automations {

// The Automations tab's whole state ("AutoState"): signed_in, enabled, status, error,
// subscriptions, actions, triggers, values, run_commands, approved_commands, log, asks.
json::Ordered automations_state(AppState& state);

// The switches. Each changes the configuration at once, on the caller's thread, and
// returns a task that awaits the save: after a good save it wakes the sync loop, after a
// failed one the change stays in memory and the task ends with the save's error. The
// task refers to `state`: whoever awaits it keeps the state alive.
runtime::Task<Status> set_automations(AppState& state, bool enabled);
runtime::Task<Status> set_run_commands(AppState& state, CommandMode mode);
// "value:clipboard" is the clipboard-sharing switch; any other key is kept in the list
// of switched-off items while it is off.
runtime::Task<Status> set_automation_switch(AppState& state, const std::string& key, bool on);
runtime::Task<Status> forget_command(AppState& state, const std::string& command);

// Empties the log and removes its file; never fails.
void clear_automation_log(AppState& state);

// "Allow" on a command's permission question: the command joins the approved list
// (once) and the file is saved; a failed save is ignored.
void approve_command(AppState& state, const std::string& command);

}  // namespace corvane::automations
