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

// The switches. Each changes the configuration and saves it under its lock; after a
// good save the sync loop is woken, after a failed one the change stays in memory and
// the save's error is returned.
Status set_automations(AppState& state, bool enabled);
Status set_run_commands(AppState& state, CommandMode mode);
// "value:clipboard" is the clipboard-sharing switch; any other key is kept in the list
// of switched-off items while it is off.
Status set_automation_switch(AppState& state, const std::string& key, bool on);
Status forget_command(AppState& state, const std::string& command);

// Empties the log and removes its file; never fails.
void clear_automation_log(AppState& state);

// "Allow" on a command's permission question: the command joins the approved list
// (once) and the file is saved; a failed save is ignored.
void approve_command(AppState& state, const std::string& command);

}  // namespace corvane::automations
