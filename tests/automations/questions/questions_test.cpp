// Questions to the local user through a fake notification server on a private bus:
// buttons, the page's answers, the window closing, expiry, cancel messages and the
// open-actions check against a fake service.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/window_events.hpp"
#include "automations/automations.hpp"
#include "automations/intake.hpp"
#include "automations/questions.hpp"
#include "automations/sync.hpp"
#include "notify/buttons.hpp"
#include "notify/service.hpp"
#include "support/fake_notification_server.hpp"
#include "support/fake_service.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Awaits the question on the runtime and passes the answer to the promise, so the test thread can
// wait on the future.
runtime::Task<void> keep(std::promise<Answer>& out, std::shared_ptr<AppState> state, Incoming in, Question q) {
    out.set_value(co_await ask(std::move(state), in, std::move(q)));
}

// One question asked on the runtime; its answer arrives in `answer`.
struct Asked {
    // The coroutine writes through a reference to promise, so an Asked must outlive its answer.
    // The Incoming is filled before spawning because keep receives a copy of it.
    Asked(std::shared_ptr<AppState> state, std::int64_t id, Question q) {
        in.id = id;
        in.automation = "Lights";
        runtime::spawn("test", keep(promise, std::move(state), in, std::move(q)));
        answer = promise.get_future();
    }
    Answer get() {
        // A question that never resolves fails the test after 10 seconds instead of hanging it.
        if (answer.wait_for(10s) != std::future_status::ready) throw std::runtime_error("no answer");
        return answer.get();
    }
    Incoming in;
    std::promise<Answer> promise;
    std::future<Answer> answer;
};

// The expiry is ten minutes ahead, so a question doesn't expire during a test unless the test
// moves it.
Question yes_no(std::string kind = "ask") {
    Question q;
    q.kind = std::move(kind);
    q.title = "Turn on the lights?";
    q.choices = {"Yes", "No"};
    q.expires_at = now() + 600;
    return q;
}

// Polls every 5 ms for up to 10 seconds, then checks once more so that success right at the limit
// still counts.
bool eventually(const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

struct Questions : ::testing::Test {
    // The question ops are bound to this test's state before the notify service starts; TearDown
    // stops the service by passing nullptr.
    void SetUp() override {
        auto ops = std::make_shared<notify::LocalOps>();
        register_question_ops(*ops, state);
        notify::start_service(ops);
    }
    void TearDown() override { notify::start_service(nullptr); }

    bool listed(std::int64_t id) { return ask_get(*state, id).has_value(); }

    std::shared_ptr<AppState> state = std::make_shared<AppState>(Config{});
    std::shared_ptr<Engine> engine = std::make_shared<Engine>(state, Reach{});

    test::TempHome home;
    test::SessionBus bus;
    test::FakeNotificationServer server;
};

// The notification carries a default "Open" action plus one "a<i>" action per choice. Pressing
// "a1" answers with choice index 1, removes the question from the list and closes the
// notification.
TEST_F(Questions, AChoiceButtonAnswersAndTheQuestionIsTakenDown) {
    const auto q = yes_no();
    Asked asked(state, 41, q);
    auto call = server.wait_for_notify();
    EXPECT_EQ(call.summary, "Turn on the lights?");
    EXPECT_EQ(call.body, "From “Lights”");
    EXPECT_EQ(call.actions, (std::vector<std::string>{"default", "Open", "a0", "Yes", "a1", "No"}));
    ASSERT_TRUE(listed(41));
    // The listed question serializes with an empty message, a null extra and the expiry it was
    // asked with.
    EXPECT_EQ(to_json(*ask_get(*state, 41)).dump(),
              R"({"id":41,"kind":"ask","automation":"Lights","title":"Turn on the lights?","message":"",)"
              R"("choices":["Yes","No"],"extra":null,"expires_at":)" +
                  std::to_string(q.expires_at) + "}");

    server.invoke_action(call.id, "a1");
    auto got = asked.get();
    ASSERT_TRUE(std::holds_alternative<Answer::Choice>(got.value));
    EXPECT_EQ(std::get<Answer::Choice>(got.value).index, 1u);
    EXPECT_FALSE(listed(41));
    EXPECT_EQ(server.wait_for_close().id, call.id);
}

TEST_F(Questions, AClickForgedByAnotherConnectionDoesNothing) {
    Asked asked(state, 42, yes_no("permission"));
    auto call = server.wait_for_notify();
    // The forged click names the real sender of the notification, yet it arrives on a different
    // connection and must be ignored.
    server.spoof_action(call.id, "a0", call.sender);
    // The real press comes after the forged one on the same bus; only it may answer.
    server.invoke_action(call.id, "a1");
    auto got = asked.get();
    ASSERT_TRUE(std::holds_alternative<Answer::Choice>(got.value));
    EXPECT_EQ(std::get<Answer::Choice>(got.value).index, 1u);
}

// A text question shows a single "Answer…" button. The first answer from the page carries text ""
// and a number, and the text wins even though it is empty. The later choice answer is ignored.
TEST_F(Questions, ThePageAnswersAndTheFirstAnswerWins) {
    Asked asked(state, 43, yes_no("ask_text"));
    auto call = server.wait_for_notify();
    EXPECT_EQ(call.actions, (std::vector<std::string>{"default", "Open", "a0", "Answer…"}));
    ask_answer(*state, 43, std::nullopt, std::string(""), 3.5);
    ask_answer(*state, 43, 1, std::nullopt, std::nullopt);
    auto got = asked.get();
    ASSERT_TRUE(std::holds_alternative<Answer::Text>(got.value));
    EXPECT_EQ(std::get<Answer::Text>(got.value).text, "");
}

// A page answer is read in order: choice, then text, then number. A finite number gives variant 2,
// while an infinite number, NaN or no value at all gives variant 3.
TEST_F(Questions, PageAnswersInTheirOrder) {
    struct Case {
        std::optional<std::uint64_t> choice;
        std::optional<std::string> text;
        std::optional<double> number;
        std::size_t variant;
    };
    const Case cases[] = {
        {2, "some text", 1.0, 0},  {{}, {}, 3.5, 2}, {{}, {}, std::numeric_limits<double>::infinity(), 3},
        {{}, {}, std::nan(""), 3}, {{}, {}, {}, 3},
    };
    std::int64_t id = 100;
    for (const auto& c : cases) {
        Asked asked(state, ++id, yes_no());
        // Waits until the question is listed so that ask_answer can find it.
        ASSERT_TRUE(eventually([&] { return listed(id); }));
        ask_answer(*state, id, c.choice, c.text, c.number);
        EXPECT_EQ(asked.get().value.index(), c.variant) << id;
    }
}

// The window named "ask-<id>" belongs to that question. Closing it dismisses the question and
// leaves the close allowed.
TEST_F(Questions, ClosingTheWindowDismisses) {
    Asked asked(state, 44, yes_no("ask_number"));
    ASSERT_TRUE(eventually([&] { return listed(44); }));
    shell::Window window("ask-44");
    shell::WindowEvent closing{shell::WindowEvent::Kind::close_requested};
    app::on_window_event(*state, window, closing);
    EXPECT_FALSE(closing.prevent_close);
    EXPECT_TRUE(std::holds_alternative<Answer::Dismissed>(asked.get().value));
}

// An expiry of now makes the question end on its own as Expired and leaves it unlisted.
TEST_F(Questions, AQuestionPastItsTimeExpires) {
    auto q = yes_no();
    q.expires_at = now();
    Asked asked(state, 45, q);
    EXPECT_TRUE(std::holds_alternative<Answer::Expired>(asked.get().value));
    EXPECT_FALSE(listed(45));
}

TEST_F(Questions, ACancelMessageAnswersTheQuestionItNames) {
    Asked asked(state, 46, yes_no());
    ASSERT_TRUE(eventually([&] { return listed(46); }));
    // The action id arrives as text, and the device name comes from answered_on.name.
    cancel(*state, json{{"action", "46"}, {"reason", "answered_elsewhere"}, {"answered_on", {{"name", "Phone"}}}});
    auto got = asked.get();
    ASSERT_TRUE(std::holds_alternative<Answer::Cancelled>(got.value));
    EXPECT_EQ(std::get<Answer::Cancelled>(got.value).reason, "answered_elsewhere");
    EXPECT_EQ(std::get<Answer::Cancelled>(got.value).answered_on, "Phone");
}

// check_open cancels, with reason "closed", any listed question the service no longer reports as
// open. A question asked after the request went out is spared, because the reply can't know about
// it.
TEST_F(Questions, TheOpenActionsCheckSparesQuestionsAskedWhileItWasOnItsWay) {
    test::FakeService svc;
    state->config.update([&](auto& v) {
        v.api_url = svc.url();
        v.access_token = "acc";
    });
    Asked stale(state, 47, yes_no());
    Asked listed_open(state, 48, yes_no());
    ASSERT_TRUE(eventually([&] { return listed(47) && listed(48); }));
    std::unique_ptr<Asked> late;
    // The handler runs while check_open is waiting for its reply, so question 49 is listed before
    // the reply is read.
    svc.on("GET", "/automations/device/actions", [&](const test::Recorded&) {
        // A question that arrives while the request is on its way is not in the answer.
        late = std::make_unique<Asked>(state, 49, yes_no());
        eventually([&] { return listed(49); });
        return test::Reply{
            .body = R"({"actions":[{"id":"48","action":{"type":"ask"}},{"id":50,"action":{"type":"notify"}}]})"};
    });
    runtime::block_on(check_open(engine));

    auto got = stale.get();
    ASSERT_TRUE(std::holds_alternative<Answer::Cancelled>(got.value));
    EXPECT_EQ(std::get<Answer::Cancelled>(got.value).reason, "closed");
    // 48 was already taken in, so it is not asked twice; 50 is not a question.
    auto seen = [&] { return state->automations.inner.with([](const EngineState& i) { return i.seen; }); }();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 50), 0);
    ask_answer(*state, 48, 0, std::nullopt, std::nullopt);
    ask_answer(*state, 49, 1, std::nullopt, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<Answer::Choice>(listed_open.get().value));
    EXPECT_TRUE(std::holds_alternative<Answer::Choice>(late->get().value));
}

// None of these bodies is a usable list of actions (null, empty, not JSON, a duplicated key, an
// empty object, an object in place of the list, a bare array), so no open question may be closed.
TEST_F(Questions, AnOpenActionsReplyWithoutItsListClosesNothing) {
    test::FakeService svc;
    state->config.update([&](auto& v) {
        v.api_url = svc.url();
        v.access_token = "acc";
    });
    const char* bodies[] = {"null", "", "not json", R"({"actions":[],"actions":[]})", "{}", R"({"actions":{}})", "[]"};
    std::int64_t id = 60;
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        Asked open(state, id, yes_no());
        ASSERT_TRUE(eventually([&] { return listed(id); }));
        svc.once("GET", "/automations/device/actions", test::Reply{.body = body});
        runtime::block_on(check_open(engine));
        // The question still accepts an answer afterwards, which shows it was never cancelled.
        ask_answer(*state, id, 1, std::nullopt, std::nullopt);
        EXPECT_TRUE(std::holds_alternative<Answer::Choice>(open.get().value));
        ++id;
    }
}

// A 409 whose error is a string shows that string as the title of a notification with no buttons.
// A non-string error falls back to a general sentence. Both notifications use the same key, so the
// second replaces the first.
TEST_F(Questions, AnAnswerFromAnotherDeviceReplacesTheQuestionNotification) {
    test::FakeService svc;
    svc.once("POST", "/automations/device/result",
             test::Reply{.status = 409, .body = R"({"error":"Answered on Phone"})"});
    svc.once("POST", "/automations/device/result", test::Reply{.status = 409, .body = R"({"error":7})"});
    state->config.update([&](Config& c) { c.api_url = svc.url(); });
    state->config.update([&](Config& c) { c.access_token = "acc"; });
    Incoming in;
    in.id = 77;
    in.automation = "Lights";
    runtime::block_on(post_result(state, in, Outcome::success("Yes"), ResultTimes{}));
    auto first = server.wait_for_notify();
    EXPECT_EQ(first.summary, "Answered on Phone");
    EXPECT_EQ(first.body, "From “Lights”");
    EXPECT_TRUE(first.actions.empty());
    runtime::block_on(post_result(state, in, Outcome::success("Yes"), ResultTimes{}));
    auto second = server.wait_for_notify(2);
    EXPECT_EQ(second.summary, "Already answered on another device");
    EXPECT_EQ(second.replaces_id, first.id);  // the same key: it replaces the first
}

}  // namespace
}  // namespace corvane::automations
