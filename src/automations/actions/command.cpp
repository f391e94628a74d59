#include "automations/actions/command.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "automations/actions/params.hpp"
#include "automations/actions/questions.hpp"
#include "automations/automations.hpp"
#include "automations/switches.hpp"
#include "config/config.hpp"
#include "platform/runtime/try_blocking.hpp"
#include "platform/text/escape.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::actions {
namespace {

bool holds(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::int64_t unix_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

// g++ 12 reports the coroutine frame's own operator delete as mismatched with its
// allocation once this frame holds the Job by value (a false positive of its inliner:
// Asio allocates and frees the frame through the same class-specific pair).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
runtime::Task<Outcome> run_command(Job job) {
    auto command = command_of(job.params());
    if (!command) co_return Outcome::fail(command.error());
    AppState& state = *job.state();

    Result<Gate> decided =
        state.config.with([&](const Config& c) { return gate(c.run_commands, holds(c.approved_commands, *command)); });
    if (!decided) co_return Outcome::fail(decided.error());

    if (*decided == Gate::ask) {
        Question question = permission_question(job.incoming, *command, unix_now());
        const Answer answer = co_await ask(job.state(), job.incoming, std::move(question));
        if (auto refused = refusal(answer)) co_return std::move(*refused);
        // The answer may have taken minutes: what holds now decides, and only a command
        // that may still run joins the approved list.
        std::optional<std::string> changed;
        // A failed save still runs the command this time.
        (void)config::update(state, [&](Config& live) {
            changed = still_allowed(live, job.config.refresh_token);
            if (changed || holds(live.approved_commands, *command)) return false;
            live.approved_commands.push_back(*command);
            return true;
        });
        if (changed) co_return Outcome::fail(std::move(*changed));
    }

    if (job.incoming.expired()) co_return Outcome::fail("expired");
    const auto limit = time_limit(job.params());
    auto step = [c = *command, limit] { return execute(c, limit); };
    auto ran = co_await runtime::try_blocking(step);
    notify::queue(finished_notice(job.incoming, *command));
    co_return ran_outcome(ran, limit);
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

}  // namespace corvane::automations::actions
