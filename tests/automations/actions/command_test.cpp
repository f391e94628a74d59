// The shell-command action: its decisions as tables, and whole runs with the real sh,
// the permission question answered on a fake notification server.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "automations/actions/command.hpp"
#include "automations/automations.hpp"
#include "automations/questions.hpp"
#include "notify/buttons.hpp"
#include "notify/service.hpp"
#include "support/fake_notification_server.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations::actions {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

Incoming command_action(std::int64_t id, json params) {
    Incoming in;
    in.id = id;
    in.automation = "Backup";
    in.type = "run_command";
    in.params = std::move(params);
    return in;
}

TEST(Command, TextChecks) {
    EXPECT_EQ(*command_of({{"command", "  ls -la  "}}), "ls -la");
    EXPECT_EQ(command_of({{"command", "   "}}).error(), "The command is empty");
    EXPECT_EQ(command_of({{"command", 5}}).error(), "The command is empty");
    EXPECT_EQ(command_of(json::object()).error(), "The command is empty");
    EXPECT_TRUE(command_of({{"command", std::string(1000, 'x')}}).ok());
    EXPECT_EQ(command_of({{"command", std::string(1001, 'x')}}).error(),
              "The command is too long (1000 characters at most)");
    // Counted in characters, not bytes.
    std::string wide;
    for (int i = 0; i < 1000; ++i) wide += "\xc3\xa9";
    EXPECT_TRUE(command_of({{"command", wide}}).ok());
}

// The decision table: run-command mode x already approved x the person's answer.
TEST(Command, PermissionDecisions) {
    EXPECT_EQ(*gate(CommandMode::on, false), Gate::run);
    EXPECT_EQ(*gate(CommandMode::on, true), Gate::run);
    EXPECT_EQ(*gate(CommandMode::ask, true), Gate::run);
    EXPECT_EQ(*gate(CommandMode::ask, false), Gate::ask);
    EXPECT_EQ(gate(CommandMode::off, true).error(), "Run commands is off in the desktop app");
    EXPECT_EQ(gate(CommandMode::off, false).error(), "Run commands is off in the desktop app");

    struct Case {
        Answer answer;
        std::optional<std::string> refused;
        bool settled;
    } cases[] = {
        {{Answer::Choice{0}}, std::nullopt, false},
        {{Answer::Choice{1}}, "Not run: you didn't allow it on the computer", false},
        {{Answer::Choice{7}}, "Not run: you didn't allow it on the computer", false},
        {{Answer::Text{"Allow"}}, "Not run: you didn't allow it on the computer", false},
        {{Answer::Number{0}}, "Not run: you didn't allow it on the computer", false},
        {{Answer::Dismissed{}}, "Not run: nobody allowed it on the computer", false},
        {{Answer::Expired{}}, "Not run: nobody allowed it on the computer", false},
        {{Answer::Cancelled{"answered_elsewhere", "Phone"}}, "Answered on Phone", true},
        {{Answer::Cancelled{"closed", ""}}, "Called off", true},
    };
    for (const auto& c : cases) {
        auto r = refusal(c.answer);
        ASSERT_EQ(r.has_value(), c.refused.has_value()) << c.answer.value.index();
        if (!r) continue;
        EXPECT_EQ(r->message, *c.refused);
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->settled, c.settled);
    }
}

TEST(Command, AfterAllowTheConfigurationIsReadAgain) {
    Config c;
    c.access_token = "a";
    c.refresh_token = "r";
    c.run_commands = CommandMode::ask;
    EXPECT_EQ(still_allowed(c, "r"), std::nullopt);
    c.run_commands = CommandMode::on;
    EXPECT_EQ(still_allowed(c, "r"), std::nullopt);

    Config off = c;
    off.run_commands = CommandMode::off;
    EXPECT_EQ(still_allowed(off, "r"), "Run commands is off in the desktop app");
    Config master = c;
    master.automations = false;
    EXPECT_EQ(still_allowed(master, "r"), "Turn on automations in the Corvane desktop app");
    Config switched = c;
    switched.automations_off = {"action:run_command"};
    EXPECT_EQ(still_allowed(switched, "r"), "It's switched off in the Corvane desktop app's Automations tab");
    Config signed_out = c;
    signed_out.access_token.clear();
    EXPECT_EQ(still_allowed(signed_out, "r"), "Sign in first.");
    EXPECT_EQ(still_allowed(c, "someone else"), "Sign in first.");
}

TEST(Command, TheQuestionShowsTheWholeCommandAsItIs) {
    const std::string command =
        "echo hi\nrm -rf ~/x \xe2\x80\xae"
        "gpj.exe " +
        std::string(400, 'a');
    auto in = command_action(5, {});
    const std::int64_t now = 1'000'000;
    in.expires = 0;
    auto q = permission_question(in, command, now);
    EXPECT_EQ(q.kind, "permission");
    EXPECT_EQ(q.title, "Allow this command?");
    EXPECT_EQ(q.message,
              "\u201cBackup\u201d wants to run this command on this computer:\necho hi\\nrm -rf ~/x \\u{202E}gpj.exe " +
                  std::string(400, 'a'));
    EXPECT_EQ(q.choices, (std::vector<std::string>{"Allow", "Don't allow"}));
    EXPECT_TRUE(q.extra.is_null());
    EXPECT_LE(q.expires_at, now + 300 + 5);  // "deadline" reads the clock itself
}

TEST(Command, ATypedEscapeAndTheCharacterItNamesLookDifferentInTheQuestion) {
    auto in = command_action(6, {});
    // sh runs the second as two commands.
    const auto typed = permission_question(in, "echo a\\nrm -rf ~", 0).message;
    const auto two_lines = permission_question(in, "echo a\nrm -rf ~", 0).message;
    EXPECT_NE(typed, two_lines);
    EXPECT_TRUE(typed.ends_with(":\necho a\\\\nrm -rf ~")) << typed;
    EXPECT_TRUE(two_lines.ends_with(":\necho a\\nrm -rf ~")) << two_lines;
}

TEST(Command, LimitsOutcomesAndTheNotice) {
    EXPECT_EQ(time_limit(json::object()), 30s);
    EXPECT_EQ(time_limit({{"timeout_s", 0}}), 1s);
    EXPECT_EQ(time_limit({{"timeout_s", 1000}}), 300s);
    EXPECT_EQ(time_limit({{"timeout_s", "45"}}), 45s);
    EXPECT_EQ(time_limit({{"timeout_s", 2.9}}), 2s);

    const auto outputs = [](std::int64_t code, std::string out) { return json{{"exit_code", code}, {"output", out}}; };
    struct Case {
        Result<Result<Ran>> ran;
        std::string message;
        bool ok;
        json outputs;
    } cases[] = {
        {error("thrown"), "Couldn't run it: It crashed", false, nullptr},
        {Result<Ran>(error("No such file or directory")), "Couldn't run it: No such file or directory", false, nullptr},
        {Result<Ran>(Ran{"part", -1, true}), "Stopped after 7 s (it took too long)", false, outputs(-1, "part")},
        {Result<Ran>(Ran{"", 0, false}), "Finished (exit code 0)", true, outputs(0, "")},
        {Result<Ran>(Ran{"boom", 3, false}), "Exited with code 3", false, outputs(3, "boom")},
        {Result<Ran>(Ran{"", -1, false}), "Exited with code -1", false, outputs(-1, "")},
    };
    for (const auto& c : cases) {
        auto o = ran_outcome(c.ran, 7s);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.outputs, c.outputs) << c.message;
        EXPECT_FALSE(o.settled);
    }

    auto notice = finished_notice(command_action(9, {}), std::string(250, 'c'));
    EXPECT_EQ(notice.key, "corvane-auto-9");
    EXPECT_EQ(notice.title, "\u201cBackup\u201d ran a command");
    EXPECT_EQ(notice.body, std::string(200, 'c') + "\u2026");
    EXPECT_EQ(notice.priority, 2);
}

class RunCommand : public ::testing::Test {
protected:
    void SetUp() override {
        auto ops = std::make_shared<notify::LocalOps>();
        register_question_ops(*ops, state);
        notify::start_service(ops);
        Config c;
        c.access_token = "token";
        c.refresh_token = "refresh";
        state->config.set(std::move(c));
    }
    void TearDown() override { notify::start_service(nullptr); }

    void set_mode(CommandMode mode) {
        state->config.update([mode](Config& c) { c.run_commands = mode; });
    }
    std::vector<std::string> approved() { return state->config.copy().approved_commands; }

    std::future<Outcome> start(Incoming in) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        auto task = [](std::shared_ptr<std::promise<Outcome>> p, std::shared_ptr<Engine> engine,
                       Incoming in) -> runtime::Task<void> { p->set_value(co_await run(std::move(engine), in)); };
        runtime::spawn("test", task(promise, engine, std::move(in)));
        return future;
    }
    static Outcome get(std::future<Outcome>& f) {
        if (f.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no outcome");
        return f.get();
    }

    test::TempHome home;
    test::SessionBus bus;
    test::FakeNotificationServer server;
    std::shared_ptr<AppState> state = std::make_shared<AppState>(Config{});
    std::shared_ptr<Engine> engine = std::make_shared<Engine>(state, Reach{});
};

TEST_F(RunCommand, OnRunsAtOnceAndReportsTheOutput) {
    set_mode(CommandMode::on);
    auto f = start(command_action(101, {{"command", "echo hello; echo oops >&2; exit 4"}}));
    auto out = get(f);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, "Exited with code 4");
    EXPECT_EQ(out.outputs["exit_code"], 4);
    const std::string output = out.outputs["output"];
    EXPECT_NE(output.find("hello"), std::string::npos);
    EXPECT_NE(output.find("oops"), std::string::npos);
    auto notice = server.wait_for_notify();
    EXPECT_EQ(notice.summary, "\u201cBackup\u201d ran a command");
    EXPECT_EQ(notice.body, "echo hello; echo oops >&2; exit 4");
}

TEST_F(RunCommand, OffRefusesAndNothingRuns) {
    const auto marker = home.root() / "ran";
    auto f = start(command_action(102, {{"command", "touch '" + marker.string() + "'"}}));
    auto out = get(f);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, "Run commands is off in the desktop app (Automations tab)");
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(server.notifies().empty());
}

TEST_F(RunCommand, AskShowsTheWholeCommandAndAllowRunsIt) {
    set_mode(CommandMode::ask);
    const std::string command = "printf 'one\\ntwo'; echo " + std::string(300, 'x');
    auto f = start(command_action(103, {{"command", command}}));
    auto question = server.wait_for_notify();
    EXPECT_EQ(question.summary, "Allow this command?");
    // The whole command; its typed "\n" doubled, so that it cannot pass for a line break.
    EXPECT_EQ(question.body,
              "\u201cBackup\u201d wants to run this command on this computer:\n"
              "printf 'one\\\\ntwo'; echo " +
                  std::string(300, 'x'));
    EXPECT_EQ(question.actions, (std::vector<std::string>{"default", "Open", "a0", "Allow", "a1", "Don't allow"}));
    server.invoke_action(question.id, "a0");
    auto out = get(f);
    EXPECT_TRUE(out.ok) << out.message;
    EXPECT_EQ(out.message, "Finished (exit code 0)");
    EXPECT_EQ(out.outputs["output"], "one\ntwo" + std::string(300, 'x'));
    EXPECT_EQ(approved(), std::vector<std::string>{command});

    // Approved now: the same command runs without a question.
    auto again = start(command_action(104, {{"command", "  " + command + " "}}));
    EXPECT_TRUE(get(again).ok);
    EXPECT_EQ(server.wait_for_notify(3).summary, "\u201cBackup\u201d ran a command");  // no second question
    EXPECT_EQ(approved(), std::vector<std::string>{command});
}

TEST_F(RunCommand, DontAllowRefuses) {
    set_mode(CommandMode::ask);
    const auto marker = home.root() / "ran";
    auto f = start(command_action(105, {{"command", "touch '" + marker.string() + "'"}}));
    server.invoke_action(server.wait_for_notify().id, "a1");
    auto out = get(f);
    EXPECT_EQ(out.message, "Not run: you didn't allow it on the computer");
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(approved().empty());
}

TEST_F(RunCommand, AllowAfterTheSettingWasSwitchedOffRunsNothing) {
    set_mode(CommandMode::ask);
    const auto marker = home.root() / "ran";
    auto f = start(command_action(106, {{"command", "touch '" + marker.string() + "'"}}));
    auto question = server.wait_for_notify();
    set_mode(CommandMode::off);
    server.invoke_action(question.id, "a0");
    auto out = get(f);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, "Run commands is off in the desktop app");
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(approved().empty());
}

TEST_F(RunCommand, ALimitReachedStopsTheCommand) {
    set_mode(CommandMode::on);
    auto f = start(command_action(107, {{"command", "echo begun; sleep 100"}, {"timeout_s", 1}}));
    auto out = get(f);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, "Stopped after 1 s (it took too long)");
    EXPECT_EQ(out.outputs, (json{{"exit_code", -1}, {"output", "begun"}}));
}

}  // namespace
}  // namespace corvane::automations::actions
