#include "automations/actions/command_records.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "automations/actions/params.hpp"
#include "automations/actions/question_records.hpp"
#include "automations/switches.hpp"
#include "platform/text/escape.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::actions {
namespace {

constexpr std::size_t max_command_chars = 1000;
constexpr std::int64_t permission_wait = 300;  // seconds the permission question waits at most

}  // namespace

Result<std::string> command_of(const nlohmann::json& params) {
    std::string command;
    if (auto it = params.find("command"); it != params.end() && it->is_string()) {
        command = text::trim(it->get_ref<const std::string&>());
    }
    if (command.empty()) return error("The command is empty");
    if (text::count_chars(command) > max_command_chars) {
        return error("The command is too long (1000 characters at most)");
    }
    return command;
}

Result<Gate> gate(CommandMode mode, bool approved) {
    switch (mode) {
        case CommandMode::on:
            return Gate::run;
        case CommandMode::ask:
            return approved ? Gate::run : Gate::ask;
        case CommandMode::off:
            break;
    }
    return error("Run commands is off in the desktop app");
}

Question permission_question(const Incoming& incoming, const std::string& command, std::int64_t now) {
    Question q;
    q.kind = "permission";
    q.title = "Allow this command?";
    q.message = fmt::format("\u201c{}\u201d wants to run this command on this computer:\n{}", incoming.automation,
                            text::escape_hidden(command));
    q.choices = {"Allow", "Don't allow"};
    q.extra = nullptr;
    q.expires_at = std::min(now + permission_wait, deadline(incoming));
    return q;
}

std::optional<Outcome> refusal(const Answer& answer) {
    return std::visit(
        [](const auto& a) -> std::optional<Outcome> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Answer::Choice>) {
                if (a.index == 0) return std::nullopt;
                return Outcome::fail("Not run: you didn't allow it on the computer");
            } else if constexpr (std::is_same_v<A, Answer::Text> || std::is_same_v<A, Answer::Number>) {
                return Outcome::fail("Not run: you didn't allow it on the computer");
            } else if constexpr (std::is_same_v<A, Answer::Cancelled>) {
                return called_off(a);
            } else {
                return Outcome::fail("Not run: nobody allowed it on the computer");
            }
        },
        answer.value);
}

std::optional<std::string> still_allowed(const Config& now, const std::string& refresh_token_then) {
    if (now.access_token.empty() || now.refresh_token != refresh_token_then) return std::string("Sign in first.");
    if (now.run_commands == CommandMode::off) return std::string("Run commands is off in the desktop app");
    if (auto need = action_needs(now, "run_command")) return need->hint;
    return std::nullopt;
}

std::chrono::seconds time_limit(const nlohmann::json& params) {
    auto seconds = number(params, "timeout_s");
    if (!seconds) return std::chrono::seconds(30);
    return std::chrono::seconds(static_cast<long>(std::clamp(*seconds, 1.0, 300.0)));
}

Outcome ran_outcome(const Result<Result<Ran>>& ran, std::chrono::seconds limit) {
    if (!ran) return Outcome::fail("Couldn't run it: It crashed");
    if (!*ran) return Outcome::fail(fmt::format("Couldn't run it: {}", ran->error()));
    const Ran& r = **ran;
    const nlohmann::json outputs = {{"exit_code", r.code}, {"output", r.output}};
    if (r.timed_out) {
        return Outcome::with(Outcome::fail(fmt::format("Stopped after {} s (it took too long)", limit.count())),
                             outputs);
    }
    if (r.code == 0) return Outcome::with(Outcome::success("Finished (exit code 0)"), outputs);
    return Outcome::with(Outcome::fail(fmt::format("Exited with code {}", r.code)), outputs);
}

notify::Cmd::Show finished_notice(const Incoming& incoming, const std::string& command) {
    notify::Cmd::Show show;
    show.key = fmt::format("corvane-auto-{}", incoming.id);
    show.title = fmt::format("\u201c{}\u201d ran a command", incoming.automation);
    show.body = clip(command, 200);
    show.priority = 2;
    return show;
}

}  // namespace corvane::automations::actions
