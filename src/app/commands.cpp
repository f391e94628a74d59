/*
 * Maps each command name the page may call to a Command that says where its body runs, and
 * dispatches a shell call to it. dispatch finds the name, wraps the call's arguments in Args and
 * takes one of three paths. A main-thread body is answered at once. A task body is spawned whole
 * on the runtime. A main-thread body that returns a Task is run at once, and finish_task awaits
 * the Task it returns. Every path ends at the call's responder, resolved with the reply's JSON or
 * rejected with its error text.
 */
#include "app/commands.hpp"

#include "app/setup.hpp"
#include "app/status.hpp"
#include "app/tray.hpp"
#include "auth/auth.hpp"
#include "automations/commands.hpp"
#include "automations/questions.hpp"
#include "config/commands.hpp"
#include "media/filter.hpp"
#include "notify/clipboard.hpp"
#include "platform/log.hpp"
#include "receive/open.hpp"
#include "ring/ring.hpp"
#include "send/pick.hpp"
#include "send/sending.hpp"
#include "send/state.hpp"

namespace corvane::app {
namespace {

using ordered = nlohmann::ordered_json;

// A Reply is a result: its JSON value resolves the page's call, and its error text rejects it.
void answer(const shell::Responder& responder, const Reply& reply) {
    if (reply) responder.resolve(reply.value());
    else responder.reject(reply.error());
}

// Runs a task command's body on the runtime: arguments are taken there too, and the
// answer goes back through the responder, which delivers it on the main thread.
runtime::Task<void> run_task(Command command, Services services, Args args, shell::Responder responder) {
    // Copied before args is moved into the body, so the catch clauses can still name the command.
    std::string name = args.command();
    try {
        Reply reply = co_await command.task_body(std::move(services), std::move(args));
        answer(responder, reply);
    } catch (const ArgumentError& e) {
        responder.reject(e.what());
    } catch (const std::exception& e) {
        // The detail goes to the log; the page sees only a generic text naming the command.
        log::error("commands", "{} failed: {}", name, e.what());
        responder.reject(fmt::format("command {} failed unexpectedly", name));
    }
}

// The task part of an on_main_then command; holds the services (and so the state) until
// the task has ended.
runtime::Task<void> finish_task(runtime::Task<Reply> rest, Services services, std::string name,
                                shell::Responder responder) {
    // There is no ArgumentError branch here: these commands take their arguments in the
    // main-thread part, where dispatch catches it.
    try {
        Reply reply = co_await std::move(rest);
        answer(responder, reply);
    } catch (const std::exception& e) {
        log::error("commands", "{} failed: {}", name, e.what());
        responder.reject(fmt::format("command {} failed unexpectedly", name));
    }
    (void)services;
}

// Turns a task that yields a Status into one that yields a Reply: null on success, the error text
// otherwise.
runtime::Task<Reply> null_reply_after(runtime::Task<Status> work) { co_return null_reply(co_await std::move(work)); }

template <class T>
runtime::Task<Reply> json_reply_after(runtime::Task<Result<T>> work) {
    co_return json_reply(co_await std::move(work));
}

// The reply waits until the change has been saved, so a failed save reaches the page as an error.
runtime::Task<Reply> null_reply_once_saved(config::Saving saving) {
    co_return null_reply(co_await config::saved(std::move(saving)));
}

}  // namespace

// Each maker fills only the body slot that matches its Runs tag and leaves the other two empty.
// dispatch calls only the slot that matches runs.
Command on_main(std::function<Reply(const Services&, const Args&)> body) {
    return Command{Command::Runs::main_thread, std::move(body), {}, {}};
}

Command as_task(std::function<runtime::Task<Reply>(Services, Args)> body) {
    return Command{Command::Runs::task, {}, std::move(body), {}};
}

Command on_main_then(std::function<runtime::Task<Reply>(const Services&, const Args&)> body) {
    return Command{Command::Runs::main_then_task, {}, {}, std::move(body)};
}

// Success answers JSON null; failure carries the status's error text.
Reply null_reply(const Status& status) {
    if (!status) return error(status.error());
    return ordered(nullptr);
}

// One line per command. Each subsystem adds its commands here as their bodies land:
// (all of them are in now).
const CommandTable& command_table() {
    // A static local, so the table is built once, on the first call, and later calls share it.
    static const CommandTable table = {
        // Application core
        {"status",
         on_main([](const Services& s, const Args&) -> Reply { return to_json(status(s.app, *s.state, *s.updates)); })},
        {"get_autostart",
         on_main([](const Services& s, const Args&) { return json_reply(get_autostart(*s.autostart)); })},
        {"set_autostart", on_main([](const Services& s, const Args& a) {
             return null_reply(set_autostart(*s.autostart, a.get<bool>("enabled")));
         })},
        {"check_updates", on_main([](const Services& s, const Args&) -> Reply {
             // The page is answered with null at once, while the update check runs as its own
             // task.
             runtime::spawn("updater", updater::check(s.updater, s.updates));
             return ordered(nullptr);
         })},
        {"get_config", on_main([](const Services& s, const Args&) -> Reply {
             return config::to_json(config::get_config(*s.state));
         })},
        {"set_config", on_main_then([](const Services& s, const Args& a) {
             // a.read throws ArgumentError on the main thread before set_config runs, so an
             // unreadable configuration changes nothing.
             return null_reply_once_saved(config::set_config(*s.state, a.read("config", config::from_json)));
         })},
        {"sign_in", as_task([](Services s, Args) -> runtime::Task<Reply> {
             co_return null_reply(co_await auth::sign_in(*s.state));
         })},
        {"sign_out",
         on_main_then([](const Services& s, const Args&) { return null_reply_once_saved(auth::sign_out(*s.state)); })},

        // Media companion
        {"media_filter",
         on_main([](const Services& s, const Args&) -> Reply { return to_json(media::media_filter(*s.state)); })},
        {"set_media_filter", on_main_then([](const Services& s, const Args& a) {
             // The mode is read in its own statement before the apps list, so a bad mode is
             // reported first.
             auto mode = a.read("mode", config::read_filter_mode);
             return null_reply_once_saved(
                 media::set_media_filter(*s.state, mode, a.get<std::vector<std::string>>("apps")));
         })},

        // Transfers
        {"send_state", on_main([](const Services& s, const Args&) -> Reply {
             return send::to_json(send::send_state(*s.state, ring::ringing()));
         })},
        {"send_files_to", on_main([](const Services& s, const Args& a) -> Reply {
             // Answers at once: the outcome shows in the progress rows.
             send::pick_and_send(s.app, s.state, a.get<std::string>("to"), false);
             return ordered(nullptr);
         })},
        {"pick_save_dir", as_task([](Services s, Args) -> runtime::Task<Reply> {
             auto picked = co_await send::pick_save_dir(s.app, s.state);
             if (!picked) co_return error(picked.error());
             // picked holds an optional path: a path answers as its text, and an empty optional
             // answers null.
             co_return *picked ? ordered(**picked) : ordered(nullptr);
         })},
        {"reset_save_dir",
         on_main_then([](const Services& s, const Args&) { return json_reply_after(send::reset_save_dir(*s.state)); })},
        {"send_refresh", as_task([](Services s, Args) -> runtime::Task<Reply> {
             // The callback keeps its own copy of the state handle, so it can refresh the tray for
             // as long as it is kept.
             std::function<void()> changed = [state = s.state] { refresh_tray(state); };
             co_return null_reply(co_await send::send_refresh(*s.state, std::move(changed)));
         })},
        {"send_text", as_task([](Services s, Args a) -> runtime::Task<Reply> {
             auto to = a.get<std::string>("to");
             auto text = a.get<std::string>("text");
             co_return json_reply(co_await send::send_text(*s.state, std::move(to), std::move(text)));
         })},
        {"send_clipboard_to", as_task([](Services s, Args a) -> runtime::Task<Reply> {
             auto to = a.get<std::string>("to");
             co_return json_reply(co_await send::send_clipboard(*s.state, std::move(to)));
         })},
        {"ring_device", as_task([](Services s, Args a) -> runtime::Task<Reply> {
             auto to = a.get<std::string>("to");
             auto stop = a.get<bool>("stop");
             co_return json_reply(co_await send::send_ring(*s.state, std::move(to), stop));
         })},
        {"stop_ringing", on_main([](const Services& s, const Args&) -> Reply {
             (void)ringer_of(s.state).stop();
             return ordered(nullptr);
         })},
        {"copy_received", as_task([](Services, Args a) -> runtime::Task<Reply> {
             // On the pool: a reader may hold the clipboard's lock for seconds.
             auto copy = [text = a.get<std::string>("text")] { return notify::copy_text(text); };
             // The text is copied into the lambda before the work moves to the pool, so it does
             // not depend on args.
             co_return null_reply(co_await runtime::blocking(copy));
         })},
        {"open_link", on_main([](const Services&, const Args& a) -> Reply {
             receive::open_link(a.get<std::string>("url"));
             return ordered(nullptr);
         })},
        {"open_received", on_main([](const Services& s, const Args& a) -> Reply {
             auto path = a.get<std::string>("path");
             receive::open_received_item(s.state->sends, path, a.get<bool>("folder"));
             return ordered(nullptr);
         })},

        // Device automations
        // On the pool: both may read or write the automations log file.
        {"automations_state", as_task([](Services s, Args) -> runtime::Task<Reply> {
             // Capturing s by reference works because s lives in this coroutine's frame and the
             // blocking work is awaited before the frame ends.
             auto look = [&s]() -> Reply { return automations::automations_state(*s.state); };
             co_return co_await runtime::blocking(look);
         })},
        {"clear_automation_log", as_task([](Services s, Args) -> runtime::Task<Reply> {
             auto clear = [&s]() -> Reply {
                 automations::clear_automation_log(*s.state);
                 return ordered(nullptr);
             };
             co_return co_await runtime::blocking(clear);
         })},
        {"set_automations", on_main_then([](const Services& s, const Args& a) {
             return null_reply_after(automations::set_automations(*s.state, a.get<bool>("enabled")));
         })},
        {"set_automation_switch", on_main_then([](const Services& s, const Args& a) {
             auto key = a.get<std::string>("key");
             return null_reply_after(automations::set_automation_switch(*s.state, key, a.get<bool>("on")));
         })},
        {"set_run_commands", on_main_then([](const Services& s, const Args& a) {
             return null_reply_after(
                 automations::set_run_commands(*s.state, a.read("mode", config::read_command_mode)));
         })},
        {"forget_command", on_main_then([](const Services& s, const Args& a) {
             return null_reply_after(automations::forget_command(*s.state, a.get<std::string>("command")));
         })},
        {"ask_get", on_main([](const Services& s, const Args& a) -> Reply {
             // With no question for the id, the page gets null.
             auto view = automations::ask_get(*s.state, a.read("id", read_id));
             return view ? automations::to_json(*view) : ordered(nullptr);
         })},
        {"ask_answer", on_main([](const Services& s, const Args& a) -> Reply {
             // The id is required, while choice, text and number are each none when missing or
             // null, so one call can answer any kind of question.
             auto id = a.read("id", read_id);
             auto choice = a.optional<std::uint64_t>("choice");
             auto text = a.optional<std::string>("text");
             auto number = a.optional<double>("number");
             automations::ask_answer(*s.state, id, choice, std::move(text), number);
             return ordered(nullptr);
         })},
    };
    return table;
}

bool dispatch(const CommandTable& table, const Services& services, shell::Call& call) {
    // An unknown name returns false and leaves the responder untouched, so the caller decides what
    // to do with the call.
    auto it = table.find(call.command);
    if (it == table.end()) return false;
    const Command& command = it->second;
    // The call's arguments are moved into Args; the command name is copied and stays in the call.
    Args args(call.command, std::move(call.args));
    if (command.runs == Command::Runs::task) {
        // A task command takes its arguments inside run_task, so its ArgumentError is caught and
        // rejected there, not here.
        runtime::spawn("commands", run_task(command, services, std::move(args), call.responder));
        return true;
    }
    if (command.runs == Command::Runs::main_then_task) {
        try {
            // The main-thread part runs now. Its ArgumentError rejects the call before anything is
            // spawned, and any other exception goes on to dispatch's caller.
            auto rest = command.main_then_body(services, args);
            runtime::spawn("commands", finish_task(std::move(rest), services, call.command, call.responder));
        } catch (const ArgumentError& e) {
            call.responder.reject(e.what());
        }
        return true;
    }
    try {
        // A main-thread command answers before dispatch returns. Here too only ArgumentError is
        // caught.
        answer(call.responder, command.main_body(services, args));
    } catch (const ArgumentError& e) {
        call.responder.reject(e.what());
    }
    return true;
}

// Every call goes through the one shared table built by command_table.
bool invoke_handler(const Services& services, shell::Call& call) { return dispatch(command_table(), services, call); }

}  // namespace corvane::app
