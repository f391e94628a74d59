// The action kinds this build can run, each with its steps.
//
// To add a kind: write its steps in a module of its own under src/automations/actions/
// as a function
//     runtime::Task<Outcome> notify(Job job);
// (the parameters are job.params(); blocking work goes through actions::blocking), then
// include its header here and add one line to the table below, e.g. {"notify", notify}.
// The runner has already copied the configuration and applied the switches when the
// steps start. A kind of the action table (switches.hpp) without a line here is answered
// as a kind this version cannot run: it never pretends to have run.
#include <string_view>
#include <unordered_map>

#include "automations/actions/command.hpp"
#include "automations/actions/desktop.hpp"
#include "automations/actions/questions.hpp"
#include "automations/actions/runner.hpp"
#include "automations/actions/values.hpp"

namespace corvane::automations::actions {

Steps steps_of(std::string_view kind) {
    static const std::unordered_map<std::string_view, Steps> table = {
        {"notify", notify},
        {"open_url", open_url},
        {"open_app", open_app},
        {"media", media},
        {"set_volume", set_volume},
        {"clipboard", clipboard},
        {"lock_screen", lock_screen},
        {"speak", speak},
        {"ring", ring},
        {"ask", ask_question},
        {"ask_text", ask_question},
        {"ask_number", ask_question},
        {"get_values", get_values},
        {"run_command", run_command},
    };
    auto it = table.find(kind);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace corvane::automations::actions
