#pragma once
// The command table: every command the page may call, how its arguments are taken,
// where its body runs, and how it is answered.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/args.hpp"
#include "core/app_state.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/autostart.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/shell.hpp"
#include "updater/updater.hpp"

namespace corvane::app {

// What command bodies may receive besides the page's arguments.
struct Services {
    shell::App app;
    std::shared_ptr<AppState> state;
    std::shared_ptr<Updates> updates;
    std::shared_ptr<const shell::Autostart> autostart;
    std::shared_ptr<const updater::Settings> updater;
};

// A body's reply: a JSON value, or an error sentence shown to the user unchanged.
using Reply = Result<nlohmann::ordered_json>;

struct Command {
    enum class Runs { main_thread, task, main_then_task };
    Runs runs = Runs::main_thread;
    std::function<Reply(const Services&, const Args&)> main_body;
    std::function<runtime::Task<Reply>(Services, Args)> task_body;
    std::function<runtime::Task<Reply>(const Services&, const Args&)> main_then_body;
};

// A body that runs at once on the main thread.
Command on_main(std::function<Reply(const Services&, const Args&)> body);
// A body that runs as a task on the shared runtime and answers when it ends.
Command as_task(std::function<runtime::Task<Reply>(Services, Args)> body);
// A body that runs at once on the main thread (arguments and the change of the state,
// in call order with the other main-thread commands) and returns the rest of its work as
// a task, typically awaiting the settings save; the call is answered when the task ends,
// and the main thread goes on with the next call meanwhile. The task may refer to the
// Services' state: it is kept alive until the task ends.
Command on_main_then(std::function<runtime::Task<Reply>(const Services&, const Args&)> body);

using CommandTable = std::map<std::string, Command, std::less<>>;

// The program's commands.
const CommandTable& command_table();

// Runs one call through `table`: false when the name is not in it (exact,
// case-sensitive); otherwise the call is answered exactly once. Main thread.
bool dispatch(const CommandTable& table, const Services& services, shell::Call& call);

// The shell's invoke handler: dispatch() over command_table().
bool invoke_handler(const Services& services, shell::Call& call);

// Reply helpers for bodies.
Reply null_reply(const Status& status);
template <class T>
Reply json_reply(const Result<T>& result) {
    if (!result) return error(result.error());
    return nlohmann::ordered_json(result.value());
}

}  // namespace corvane::app
