#pragma once
// The "run_command" action: a shell command line from another device, run only as the
// user's run-command mode allows ("off": never; "ask": approved commands, and others
// after the person at this computer allowed them; "on": every command), with a time
// limit, reporting its exit code and the end of its output.
#include <chrono>
#include <optional>
#include <string>

#include "automations/actions/command_records.hpp"
#include "automations/actions/execute.hpp"
#include "automations/actions/runner.hpp"
#include "automations/questions.hpp"
#include "notify/service.hpp"

namespace corvane::automations::actions {

runtime::Task<Outcome> run_command(Job job);

}  // namespace corvane::automations::actions
