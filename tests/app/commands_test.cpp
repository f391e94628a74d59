/*
 * Drives the program's command table the way its page would, one fresh Services bundle per test
 * under a temporary home. SetUp builds the shell app, state from a config with a test API address,
 * update status, an autostart entry and an updater aimed at a port where nothing listens. Each
 * call is a shell::Call whose responder writes the reply text into a shared optional. call
 * dispatches it and pumps the GLib main context until that optional fills, while start dispatches
 * without waiting, so a test can hold one command and check that others are still answered.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/commands.hpp"
#include "config/config.hpp"
#include "notify/clipboard.hpp"
#include "platform/shell/shell.hpp"
#include "support/silent_clipboard_owner.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace corvane;
using app::Args;
using app::Command;
using app::CommandTable;
using app::Reply;
using app::Services;
using Json = nlohmann::json;

// Answers arrive on the main thread: pump GLib's default context until one came.
std::string wait_answer(const std::shared_ptr<std::optional<std::string>>& reply) {
    // The ten-second bound keeps a command that never answers from hanging the test; the test then
    // fails on the "<no answer>" text instead.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!*reply && std::chrono::steady_clock::now() < deadline) {
        // With FALSE the iteration does not block and returns false when nothing was dispatched;
        // the one-millisecond sleep then keeps the loop from spinning at full speed.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return reply->value_or("<no answer>");
}

// home is declared before services, so the temporary home is constructed before the services and
// destroyed after them.
class CommandTableTest : public testing::Test {
protected:
    void SetUp() override {
        // Done first, so that the thread running the test is the one the shell treats as its main
        // thread; wait_answer pumps this thread's default context.
        shell::bind_main_thread();
        auto context = std::make_shared<shell::Context>();
        // The version and API address set here are the values the status expectations below
        // compare against.
        context->identity.version = "0.6.3";
        Config config;
        config.api_url = "https://corvane.test/api/";
        services.app = shell::App(context);
        services.state = std::make_shared<AppState>(config);
        services.updates = std::make_shared<Updates>();
        // Built with an empty argument list; in a fresh home get_autostart answers false, as the
        // table test expects.
        services.autostart = std::make_shared<shell::Autostart>("Corvane Desktop", std::vector<std::string>{});
        // The manifest address points at a closed loopback port, so check_updates ends in the
        // "error" state that its test waits for.
        auto updater = std::make_shared<updater::Settings>();
        updater->manifest_url = "https://127.0.0.1:1/updates/desktop.json";  // nothing listens there
        services.updater = updater;
    }

    // Starts a call of `command` with `args` (JSON text) without waiting for its answer.
    std::shared_ptr<std::optional<std::string>> start(const std::string& command, const char* args = "{}") {
        // Shared with the responder lambda, so the slot outlives this call; it stays nullopt until
        // the command answers.
        auto reply = std::make_shared<std::optional<std::string>>();
        shell::Call c{command, Json::parse(args), "main",
                      shell::Responder([reply](const std::string& text) { *reply = text; })};
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void; a refused name is still reported with the command.
        EXPECT_TRUE(app::dispatch(app::command_table(), services, c)) << command;
        return reply;
    }

    // Calls `command` with `args` (JSON text); nullopt when the table did not take it.
    std::optional<std::string> call(const CommandTable& table, const std::string& command, const char* args = "{}") {
        // Same construction as start, but the dispatch result decides whether there is anything to
        // wait for.
        auto reply = std::make_shared<std::optional<std::string>>();
        shell::Call c{command, Json::parse(args), "main",
                      shell::Responder([reply](const std::string& text) { *reply = text; })};
        // A false result means no table entry took the name, so the responder is never called and
        // waiting would only run into the time-out.
        if (!app::dispatch(table, services, c)) return std::nullopt;
        return wait_answer(reply);
    }
    // The usual form: the program's own command table.
    std::optional<std::string> call(const std::string& command, const char* args = "{}") {
        return call(app::command_table(), command, args);
    }

    test::TempHome home;
    Services services;
};

// Every case goes through the same fixture in order, so a later case can depend on an earlier
// one's effects.
TEST_F(CommandTableTest, AnswersEveryCallOnce) {
    struct Case {
        const char* command;
        const char* args;
        std::optional<std::string> reply;  // nullopt: not handled; "": any invalid-arguments error
    };
    // Cases share state: the set_media_filter case with the two spellings of one player leaves
    // mode deny with a single trimmed, lowercase key, which the media_filter case right after then
    // reports.
    const Case cases[] = {
        // Names match exactly.
        {"Status", "{}", std::nullopt},
        {"status ", "{}", std::nullopt},
        {"stat", "{}", std::nullopt},
        {"", "{}", std::nullopt},
        // Arguments: missing, mistyped, out of range; the error names the command and the key.
        {"set_autostart", "{}", R"({"error":"invalid arguments for command set_autostart: missing key \"enabled\""})"},
        {"set_autostart", R"({"enabled":"yes"})",
         R"({"error":"invalid arguments for command set_autostart: \"enabled\": expected a boolean, found a string"})"},
        {"set_autostart", R"({"enabled":1})",
         R"({"error":"invalid arguments for command set_autostart: \"enabled\": expected a boolean, found an integer"})"},
        // Ids: a JSON integer or its exact decimal text (the page keeps ids as text, a
        // JavaScript number would round them past 2^53).
        {"ask_get", R"({"id":"5"})", R"({"ok":null})"},
        {"ask_get", R"({"id":"-9223372036854775808"})", R"({"ok":null})"},
        {"ask_get", R"({"id":"9223372036854775808"})",
         R"({"error":"invalid arguments for command ask_get: \"id\": expected an integer or its decimal text, found another string"})"},
        {"ask_get", R"({"id":"5x"})", ""},
        {"ask_get", R"({"id":" 5"})", ""},
        {"ask_get", R"({"id":"+5"})", ""},
        {"ask_get", R"({"id":"5.0"})", ""},
        {"ask_get", R"({"id":""})", ""},
        {"ask_get", R"({"id":true})",
         R"({"error":"invalid arguments for command ask_get: \"id\": expected an integer, found a boolean"})"},
        {"ask_answer", R"({"id":"-7","choice":0})", R"({"ok":null})"},
        {"ask_answer", R"({"id":"7e0"})", ""},
        {"ask_get", R"({"id":1.5})",
         R"({"error":"invalid arguments for command ask_get: \"id\": expected an integer, found a number"})"},
        {"ask_get", R"({"id":9223372036854775808})",
         R"({"error":"invalid arguments for command ask_get: \"id\": integer out of range"})"},
        {"ask_get", R"({"id":5})", R"({"ok":null})"},
        {"ask_get", R"({"id":-5,"extra":true})", R"({"ok":null})"},
        // ask_answer: only "id" is required; null is none; a negative choice is refused.
        {"ask_answer", "{}", R"({"error":"invalid arguments for command ask_answer: missing key \"id\""})"},
        {"ask_answer", R"({"id":3})", R"({"ok":null})"},
        {"ask_answer", R"({"id":3,"choice":null,"text":null,"number":null})", R"({"ok":null})"},
        {"ask_answer", R"({"id":3,"choice":1,"text":"t","number":2.5})", R"({"ok":null})"},
        {"ask_answer", R"({"id":3,"choice":-1})",
         R"({"error":"invalid arguments for command ask_answer: \"choice\": expected a non-negative integer, found a negative integer"})"},
        {"ask_answer", R"({"id":3,"choice":0.5})",
         R"({"error":"invalid arguments for command ask_answer: \"choice\": expected a non-negative integer, found a number"})"},
        {"ask_answer", R"({"id":3,"text":5})",
         R"({"error":"invalid arguments for command ask_answer: \"text\": expected a string, found an integer"})"},
        {"ask_answer", R"({"id":3,"number":"2"})",
         R"({"error":"invalid arguments for command ask_answer: \"number\": expected a number, found a string"})"},
        // set_config reads a whole configuration; a known key of the wrong type is refused.
        {"set_config", "{}", R"({"error":"invalid arguments for command set_config: missing key \"config\""})"},
        {"set_config", R"({"config":{"notifications":"yes"}})", ""},
        // Mode names are checked before the body runs.
        {"set_run_commands", R"({"mode":"sometimes"})", ""},
        {"set_run_commands", R"({"mode":"ask"})", R"({"ok":null})"},
        {"set_automation_switch", R"({"key":"action:ring"})",
         R"({"error":"invalid arguments for command set_automation_switch: missing key \"on\""})"},
        {"forget_command", R"({"command":["ls"]})",
         R"({"error":"invalid arguments for command forget_command: \"command\": expected a string, found an array"})"},
        // The player filter: the mode is read like the configuration's, the list is cleaned.
        {"set_media_filter", R"({"mode":"Allow","apps":[]})", ""},
        {"set_media_filter", R"({"mode":"allow"})",
         R"({"error":"invalid arguments for command set_media_filter: missing key \"apps\""})"},
        {"set_media_filter", R"({"mode":{"deny":null},"apps":[" VLC ","vlc"]})", R"({"ok":null})"},
        {"media_filter", "{}",
         R"({"ok":{"mode":"deny","apps":["vlc"],"known":[{"key":"vlc","name":"VLC","live":false,"playing":false}]}})"},
        {"status", "{}",
         R"({"ok":{"configured":false,"api_url":"https://corvane.test/api/","track":null,"version":"0.6.3",)"
         R"("update":{"state":"idle","version":null},"notifications":"off"}})"},
        {"get_autostart", "{}", R"({"ok":false})"},
        // Transfers: blank text is refused before anything else, signed out too.
        {"send_text", R"({"to":"d","text":" \n "})", R"({"error":"Type something to send first."})"},
        {"send_text", R"({"to":"d","text":"hi"})", R"({"error":"Sign in first."})"},
        {"send_text", R"({"text":"hi"})", R"({"error":"invalid arguments for command send_text: missing key \"to\""})"},
        {"ring_device", R"({"to":"d"})",
         R"({"error":"invalid arguments for command ring_device: missing key \"stop\""})"},
        {"ring_device", R"({"to":"d","stop":true})", R"({"error":"Sign in first."})"},
        {"send_refresh", "{}", R"({"error":"Sign in first."})"},
        {"open_link", R"({"url":"ftp://x"})", R"({"ok":null})"},
        {"open_received", R"({"path":"/etc/passwd","folder":false})", R"({"ok":null})"},
        {"open_received", R"({"path":"/etc/passwd"})", ""},
        {"stop_ringing", "{}", R"({"ok":null})"},
        {"copy_received", "{}", R"({"error":"invalid arguments for command copy_received: missing key \"text\""})"},
    };
    // Each case is one call; the expected reply picks among three kinds of check.
    for (const auto& c : cases) {
        auto got = call(c.command, c.args);
        // Not handled: dispatch refused the name, so call returns nullopt without waiting.
        if (!c.reply) {
            EXPECT_EQ(got, std::nullopt) << c.command << " " << c.args;
        } else if (c.reply->empty()) {
            // ASSERT, so a missing reply stops the loop before the dereference on the next line.
            ASSERT_TRUE(got) << c.command << " " << c.args;
            // Only the prefix is pinned, so any invalid-arguments wording for that command passes.
            EXPECT_TRUE(got->starts_with(R"({"error":"invalid arguments for command )" + std::string(c.command) + ": "))
                << *got;
        } else {
            // Exact text, which also pins key order and the spelling of each error.
            EXPECT_EQ(got, c.reply) << c.command << " " << c.args;
        }
    }
}

// Switching the entry on twice must succeed both times, and a refused argument must leave the
// entry as it was.
TEST_F(CommandTableTest, AutostartCommandsSwitchTheEntry) {
    EXPECT_EQ(call("set_autostart", R"({"enabled":true})"), R"({"ok":null})");
    EXPECT_EQ(call("set_autostart", R"({"enabled":true})"), R"({"ok":null})");
    EXPECT_EQ(call("get_autostart"), R"({"ok":true})");
    // value() throws if the name was refused; nine characters is the length of the opening
    // {"error": of an error reply.
    EXPECT_EQ(call("set_autostart", R"({"enabled":"false"})").value().substr(0, 9), R"({"error":)");
    EXPECT_EQ(call("get_autostart"), R"({"ok":true})");
    EXPECT_EQ(call("set_autostart", R"({"enabled":false})"), R"({"ok":null})");
    EXPECT_EQ(call("get_autostart"), R"({"ok":false})");
}

// Each part of the state is set by hand and must show up in its own field of the one status reply.
TEST_F(CommandTableTest, StatusShowsTheStateOfEachPart) {
    // A non-empty access token alone turns "configured" true.
    services.state->config.update([&](auto& v) { v.access_token = "token"; });
    services.state->now_playing.set(media::Track{"Song", "Artist", std::nullopt, std::nullopt, 1000, 5, true, "VLC"});
    services.updates->set("up_to_date", std::nullopt);
    services.state->receiver.set_status("receiving");
    EXPECT_EQ(call("status"),
              R"({"ok":{"configured":true,"api_url":"https://corvane.test/api/","track":{"title":"Song",)"
              R"("artist":"Artist","album":null,"art_url":null,"duration_ms":1000,"position_ms":5,"playing":true,)"
              R"("app":"VLC"},"version":"0.6.3","update":{"state":"up_to_date","version":null},)"
              R"("notifications":"receiving"}})");
}

// The call answers before the update check ends; its outcome is read later through status.
TEST_F(CommandTableTest, CheckUpdatesAnswersAtOnceAndTheOutcomeShowsInStatus) {
    EXPECT_EQ(call("check_updates"), R"({"ok":null})");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The loop sleeps without pumping the main context, so the state is expected to change from
    // another thread; twenty seconds bounds the wait for the failed fetch.
    while (services.updates->update_status.copy().state != "error" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // status reports the update state and a null version once the check has failed.
    EXPECT_NE(call("status").value().find(R"("update":{"state":"error","version":null})"), std::string::npos);
}

TEST_F(CommandTableTest, SendFilesToAnswersWhileThePickerIsStillOpen) {
    // The picker stays open until the test closes it: the page's call must not wait for
    // the user, nor for the transfer that would follow.
    auto opened = std::make_shared<std::promise<std::string>>();
    auto opened_with = opened->get_future();
    auto close = std::make_shared<std::promise<void>>();
    auto context = std::make_shared<shell::Context>();
    // The picker records its title through the promise, then blocks on the shared future for up to
    // a minute before answering with no entries, as a cancel would.
    context->pickers.files = [opened, closed = close->get_future().share()](
                                 std::string title) -> Result<std::vector<shell::dialogs::Entry>> {
        opened->set_value(title);
        closed.wait_for(std::chrono::seconds(60));
        return std::vector<shell::dialogs::Entry>{};  // cancelled
    };
    services.app = shell::App(context);

    // The answer comes back while the picker is still blocked.
    EXPECT_EQ(call("send_files_to", R"({"to":"phone"})"), R"({"ok":null})");
    // Bounded, so a picker that never opens fails the test instead of hanging it.
    const bool picker_opened = opened_with.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Released before the ASSERT, so the picker's thread is freed even when the assertion ends the
    // test early.
    close->set_value();
    ASSERT_TRUE(picker_opened);
    // The title passed to the picker is part of the contract.
    EXPECT_EQ(opened_with.get(), "Send to your device");
}

// A table of its own, built with app::as_task, shows how coroutine commands are run and how their
// results and failures become replies.
TEST_F(CommandTableTest, TaskCommandsRunOffTheMainThreadAndAnswerOnIt) {
    auto main_thread = std::this_thread::get_id();
    std::atomic<bool> ran_on_main{true};
    CommandTable table = {
        {"work", app::as_task([&](Services, Args a) -> runtime::Task<Reply> {
             // Written from the task body; the check after the call shows that the body ran off
             // the main thread.
             ran_on_main = std::this_thread::get_id() == main_thread;
             co_return nlohmann::ordered_json(a.get<std::string>("text") + "!");
         })},
        {"fail", app::as_task([](Services, Args) -> runtime::Task<Reply> { co_return error("Sign in first."); })},
        {"throws", app::as_task([](Services, Args) -> runtime::Task<Reply> {
             // The co_return below is what makes this lambda a coroutine; the exception is turned
             // into a generic reply naming the command.
             throw std::runtime_error("boom");
             co_return nullptr;
         })},
    };
    EXPECT_EQ(call(table, "work", R"({"text":"hi"})"), R"({"ok":"hi!"})");
    EXPECT_FALSE(ran_on_main);
    // Args::get reports a missing key in the same invalid-arguments form the built-in commands
    // use.
    EXPECT_EQ(call(table, "work", "{}"), R"({"error":"invalid arguments for command work: missing key \"text\""})");
    EXPECT_EQ(call(table, "fail"), R"({"error":"Sign in first."})");
    EXPECT_EQ(call(table, "throws"), R"({"error":"command throws failed unexpectedly"})");
}

// A settings save is held inside its write, to show that the page's other calls keep being
// answered meanwhile.
TEST_F(CommandTableTest, PageCommandsAnswerWhileASettingsSaveIsHeld) {
    std::promise<void> reached, release;
    auto released = release.get_future().share();
    std::once_flag first;
    // Runs before each config write; call_once signals only the first time, because a second
    // set_value on the same promise would throw.
    services.state->config_saves.before_each_write([&] {
        std::call_once(first, [&] { reached.set_value(); });
        // Bounded, so that a write made on the main thread fails the test instead of hanging it.
        released.wait_for(std::chrono::seconds(20));
    });

    // Started without waiting, since set_config answers only once its write has finished.
    auto saving = start("set_config", R"({"config":{"api_url":"https://moved.test/api","open_links":true}})");
    reached.get_future().wait();  // the write is on the pool, held
    // get_config already returns the new address while the file is not yet written.
    EXPECT_NE(call("get_config").value().find(R"("api_url":"https://moved.test/api")"), std::string::npos)
        << "the change is in memory before the save";
    EXPECT_NE(call("status").value().find(R"("api_url":"https://moved.test/api")"), std::string::npos);
    // The held save leaves set_config's slot empty.
    EXPECT_EQ(*saving, std::nullopt) << "set_config answers only once the file is written";

    release.set_value();
    // Once released, the save finishes and set_config answers on the main thread.
    EXPECT_EQ(wait_answer(saving), R"({"ok":null})");
    // config::load reads the file back, showing that both changed keys reached disk.
    EXPECT_EQ(config::load().api_url, "https://moved.test/api");
    EXPECT_TRUE(config::load().open_links);
}

// Every command that saves must answer with the save's error text.
TEST_F(CommandTableTest, CommandsThatSaveAnswerTheSavesError) {
    // A directory at the config file's path makes each write fail with the system's "Is a
    // directory" message.
    std::filesystem::create_directories(config::config_path());  // a folder where the file goes
    const std::pair<const char*, const char*> calls[] = {
        {"set_config", R"({"config":{"open_links":true}})"},
        {"sign_out", "{}"},
        {"set_media_filter", R"({"mode":"deny","apps":["vlc"]})"},
        {"reset_save_dir", "{}"},
        {"set_automations", R"({"enabled":false})"},
        {"set_automation_switch", R"({"key":"action:ring","on":false})"},
        {"set_run_commands", R"({"mode":"ask"})"},
        {"forget_command", R"({"command":"ls"})"},
    };
    // Each command fails the same way, so the error text is passed on unchanged.
    for (const auto& [command, args] : calls) {
        EXPECT_EQ(call(command, args), R"({"error":"Is a directory"})") << command;
    }
    // The failed saves still kept their changes in memory: each later call builds on the earlier
    // ones, and all four checked keys hold the values sent above.
    const Config kept = services.state->config.copy();
    EXPECT_TRUE(kept.open_links);
    EXPECT_EQ(kept.media_apps, std::vector<std::string>{"vlc"});
    EXPECT_FALSE(kept.automations);
    EXPECT_EQ(kept.run_commands, CommandMode::ask);
}

// Shows that copy_received does not block the main thread while another reader holds the
// clipboard.
TEST_F(CommandTableTest, CopyReceivedWaitsForTheClipboardOffTheMainThread) {
    // An Xvfb display for the clipboard, and an owner that takes requests but never answers them.
    test::Xvfb x;
    test::SilentClipboardOwner owner;
    // A blocking read on another thread, which the silent owner keeps waiting.
    auto reading = std::async(std::launch::async, [] { return notify::read_clipboard(); });
    // Once the owner has seen the request, the reader is stuck inside its read.
    ASSERT_TRUE(owner.wait_for_request());  // the reader holds the clipboard's lock now

    // Started without waiting; its answer is checked only after the reader has let go.
    auto copying = start("copy_received", R"({"text":"hello"})");
    // An answered status shows that the main thread is free while the copy waits.
    EXPECT_NE(call("status"), std::nullopt);
    // Within the reader's own time-out (seconds): the main thread did not wait for it.
    EXPECT_EQ(reading.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the page's next call was answered only after the reader let go of the clipboard";

    // The reader finally gives up, since the owner never answers.
    EXPECT_FALSE(reading.get().ok());
    // The copy then completes and answers with ok.
    EXPECT_EQ(wait_answer(copying), R"({"ok":null})");
}

}  // namespace

// The log's file is written under a lock of its own; while another writer holds it, the
// page's other calls are still answered and the clear lands once the writer lets go.
TEST_F(CommandTableTest, ClearingTheAutomationsLogLeavesTheMainThreadFree) {
    // holding says the writer has the log's lock; release lets it go.
    std::promise<void> holding, release;
    auto released = release.get_future().share();
    // A second thread takes the on-disk log's lock through update and keeps it until released,
    // bounded to twenty seconds.
    std::thread writer([&] {
        services.state->automations.log_on_disk.update([&](std::uint64_t&) {
            holding.set_value();
            // Bounded, so that a clear made on the main thread fails the test instead of hanging it.
            released.wait_for(std::chrono::seconds(20));
        });
    });
    // The clear starts only after the writer holds the lock.
    holding.get_future().wait();

    // Started without waiting, so the main thread is left to answer the calls below.
    auto clearing = start("clear_automation_log");
    EXPECT_NE(call("status"), std::nullopt);
    EXPECT_NE(call("get_config"), std::nullopt);
    // Still unanswered: the clear is waiting for the lock somewhere other than the main thread.
    EXPECT_EQ(*clearing, std::nullopt) << "the clear waited for the log's writer on the main thread";

    // The writer is joined before the answer is read, so the thread never outlives the test's
    // locals.
    release.set_value();
    writer.join();
    EXPECT_EQ(wait_answer(clearing), R"({"ok":null})");
}
