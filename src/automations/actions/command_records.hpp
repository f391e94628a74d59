#pragma once
// What "run_command" decides without side effects: the command of the parameters, the
// gate of the run-command mode, the permission question and what its answer means, the
// time limit, the outcome of a run and the notice shown after it.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "automations/actions/execute.hpp"
#include "automations/outcome.hpp"
#include "automations/questions.hpp"
#include "automations/records.hpp"
#include "core/settings.hpp"
#include "notify/service.hpp"
#include "platform/result.hpp"

namespace corvane::automations::actions {

// The command of the parameters, trimmed, or why there is none to run.
Result<std::string> command_of(const nlohmann::json& params);

// Before anything runs: run it, ask first, or the refusal.
enum class Gate { run, ask };
Result<Gate> gate(CommandMode mode, bool approved);

// The permission question: the whole command, with what does not show as itself
// escaped, so the person approves exactly what will run.
Question permission_question(const Incoming& incoming, const std::string& command, std::int64_t now);

// What the answer to the permission question means: none when it allows the command,
// else the outcome.
std::optional<Outcome> refusal(const Answer& answer);

// After "Allow", the configuration as it is now must still allow running commands for
// the account that was signed in when the action came: none when it does, else the
// refusal's sentence.
std::optional<std::string> still_allowed(const Config& now, const std::string& refresh_token_then);

// The time limit: 30 s without the parameter, else 1..300 whole seconds.
std::chrono::seconds time_limit(const nlohmann::json& params);

// The outcome of a run: `ran` is none when the blocking step crashed.
Outcome ran_outcome(const Result<Result<Ran>>& ran, std::chrono::seconds limit);

// The notification shown once the command has ended (or could not start).
notify::Cmd::Show finished_notice(const Incoming& incoming, const std::string& command);

}  // namespace corvane::automations::actions
