// Question windows as the user meets them: real windows holding the real page in web
// views under Xvfb, for questions asked on the runtime and answered from the page, the
// Automations tab, the window's own close button, a cancel message and the clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "automations/ask_window.hpp"
#include "automations/automations.hpp"
#include "automations/intake.hpp"
#include "automations/questions.hpp"
#include "platform/shell/window.hpp"
#include "support/fake_notification_server.hpp"
#include "support/page_harness.hpp"

namespace corvane::automations {
namespace {

using namespace std::chrono_literals;
using test::pump_until;

test::PageHarness* world = nullptr;
// Shows the questions' notifications on the harness's bus.
test::FakeNotificationServer* notifications = nullptr;

class WorldEnvironment : public testing::Environment {
public:
    void TearDown() override {
        delete notifications;
        if (world) world->end_display();
    }
};
const auto* environment = testing::AddGlobalTestEnvironment(new WorldEnvironment);

AppState& state() { return *world->services.state; }

runtime::Task<void> keep(std::shared_ptr<std::promise<Answer>> out, std::shared_ptr<AppState> s, Incoming in,
                         Question q) {
    out->set_value(co_await ask(std::move(s), in, std::move(q)));
}

// One question asked on the runtime; its answer arrives in `answer`.
struct Asked {
    Asked(std::int64_t id, Question q) {
        Incoming in;
        in.id = id;
        in.automation = "Evening";
        runtime::spawn("test", keep(promise, world->services.state, in, std::move(q)));
        answer = promise->get_future();
    }
    // Also once the answer has been taken.
    bool done() const { return !answer.valid() || answer.wait_for(0s) == std::future_status::ready; }
    std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer;
};

Question typed(std::int64_t id, std::int64_t expires_at = now() + 600) {
    Question q;
    q.kind = "ask_text";
    q.title = "Question " + std::to_string(id);
    q.extra = nullptr;
    q.expires_at = expires_at;
    return q;
}

std::string label(std::int64_t id) { return "ask-" + std::to_string(id); }

// The question windows among these ids.
std::set<std::int64_t> windows(std::int64_t last) {
    std::set<std::int64_t> out;
    for (std::int64_t id = 1; id <= last; ++id)
        if (shell::find_window(label(id))) out.insert(id);
    return out;
}

std::set<std::int64_t> waiting_their_turn() {
    return state().automations.inner.with([](const EngineState& inner) {
        std::set<std::int64_t> out;
        for (const auto& a : inner.asks)
            if (a.window_waits) out.insert(a.id);
        return out;
    });
}

bool listed(std::int64_t id) { return ask_get(state(), id).has_value(); }

// The web processes this test program started.
std::size_t web_processes() {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text;
        std::getline(in, text);
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
        const pid_t p = std::stoi(pid);
        name[p] = text.substr(open + 1, close - open - 1);
        parent[p] = std::atoi(text.c_str() + close + 4);
    }
    std::size_t count = 0;
    for (const auto& [p, n] : name) {
        if (!n.starts_with("WebKitWebProces")) continue;
        for (pid_t up = parent[p]; up > 1; up = parent.count(up) ? parent[up] : 0) {
            if (up == ::getpid()) {
                ++count;
                break;
            }
        }
    }
    return count;
}

void end_main_thread_work() {
    bool reached = false;
    shell::post_main([&reached] { reached = true; });
    ASSERT_TRUE(pump_until([&] { return reached; }));
}

class AskWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!world) {
            world = new test::PageHarness(1);
            notifications = new test::FakeNotificationServer;
        }
    }
    void TearDown() override {
        // Whatever a failed test left open.
        for (const auto& [id, asked] : asked_) ask_answer(state(), id, std::nullopt, std::nullopt, std::nullopt);
        pump_until(
            [&] { return std::all_of(asked_.begin(), asked_.end(), [](const auto& a) { return a.second->done(); }); });
        end_main_thread_work();
    }

    // Asks, and waits until the question has opened its window or joined the line.
    void ask_typed(std::int64_t id) {
        asked_[id] = std::make_unique<Asked>(id, typed(id));
        ASSERT_TRUE(pump_until([&] {
            most_ = std::max(most_, windows(last_).size());
            return shell::find_window(label(id)) || waiting_their_turn().contains(id);
        })) << id;
    }

    // Waits for the answer that the asker of `id` returned.
    Answer answer_of(std::int64_t id) {
        auto& asked = *asked_.at(id);
        EXPECT_TRUE(pump_until([&] {
            most_ = std::max(most_, windows(last_).size());
            return asked.done();
        })) << id;
        return asked.answer.get();
    }

    bool windows_become(const std::set<std::int64_t>& want) {
        return pump_until([&] {
            most_ = std::max(most_, windows(last_).size());
            return windows(last_) == want;
        });
    }

    std::int64_t last_ = 31;
    std::size_t most_ = 0;  // the most question windows seen open at once
    std::map<std::int64_t, std::unique_ptr<Asked>> asked_;
};

std::string text_of(const Answer& a) {
    auto* text = std::get_if<Answer::Text>(&a.value);
    return text ? text->text : "(not a text)";
}

TEST_F(AskWindows, ThirtyTypedQuestionsOpenAFewWindowsAndTheOthersInTheirTurn) {
    for (std::int64_t id = 1; id <= 30; ++id) ask_typed(id);
    EXPECT_EQ(windows(30), (std::set<std::int64_t>{1, 2, 3}));
    std::set<std::int64_t> rest;
    for (std::int64_t id = 4; id <= 30; ++id) rest.insert(id);
    EXPECT_EQ(waiting_their_turn(), rest);
    // Every question stays listed for the Automations tab.
    for (std::int64_t id = 1; id <= 30; ++id) EXPECT_TRUE(listed(id)) << id;
    ASSERT_TRUE(test::page_shows(label(3), "Question 3"));
    const std::size_t processes = web_processes();
    EXPECT_LE(processes, kOpenAtOnce + 1) << "a web process per window, and one kept ready at most";

    // Answered in its window: the next in line opens.
    ask_answer(state(), 1, std::nullopt, std::string("one"), std::nullopt);
    EXPECT_EQ(text_of(answer_of(1)), "one");
    EXPECT_TRUE(windows_become({2, 3, 4}));

    // Closed by hand: dismissed, and the next in line opens.
    ASSERT_TRUE(shell::find_window(label(2))->close());
    EXPECT_TRUE(std::holds_alternative<Answer::Dismissed>(answer_of(2).value));
    EXPECT_TRUE(windows_become({3, 4, 5}));

    // Called off while waiting its turn: it leaves the line without a window.
    cancel(state(), nlohmann::json{{"action", "10"}, {"reason", "automation_stopped"}});
    auto cancelled = answer_of(10);
    ASSERT_TRUE(std::holds_alternative<Answer::Cancelled>(cancelled.value));
    EXPECT_EQ(std::get<Answer::Cancelled>(cancelled.value).reason, "automation_stopped");

    // Past its time while waiting its turn: expired, as an open one would be.
    asked_[31] = std::make_unique<Asked>(31, typed(31, now()));
    EXPECT_TRUE(std::holds_alternative<Answer::Expired>(answer_of(31).value));
    EXPECT_FALSE(listed(31));

    // Answered from the Automations tab while waiting its turn.
    ask_answer(state(), 20, std::nullopt, std::string("from the tab"), std::nullopt);
    EXPECT_EQ(text_of(answer_of(20)), "from the tab");

    // The user asks for a waiting question's window: it opens at once.
    open_ask_window(world->services.state, 25);
    EXPECT_TRUE(windows_become({3, 4, 5, 25}));
    EXPECT_FALSE(waiting_their_turn().contains(25));
    ASSERT_TRUE(test::page_shows(label(25), "Question 25"));

    // The rest, answered one after the other in their windows, in the order asked: each
    // gets the answer given, none is answered or dropped on the user's behalf.
    for (std::int64_t id :
         {3, 4, 5, 25, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 26, 27, 28, 29, 30}) {
        ASSERT_TRUE(pump_until([&] { return shell::find_window(label(id)).has_value(); })) << id;
        ask_answer(state(), id, std::nullopt, "answer " + std::to_string(id), std::nullopt);
        EXPECT_EQ(text_of(answer_of(id)), "answer " + std::to_string(id));
    }
    EXPECT_TRUE(windows_become({}));
    EXPECT_TRUE(waiting_their_turn().empty());
    EXPECT_LE(most_, kOpenAtOnce + 1) << "three by themselves, one more at the user's request";
    std::printf("web processes with %zu question windows open: %zu\n", kOpenAtOnce, processes);
}

// The question ends between the reading of its title and the opening's turn on the main
// thread, so its removal was posted first: no window for a question that is over.
TEST_F(AskWindows, NoWindowForAQuestionThatEndedBeforeItsOpeningRan) {
    auto channel = runtime::one_shot<Answer>();
    state().automations.inner.update([&](EngineState& inner) {
        Ask a;
        a.channel.emplace(std::move(channel.first));
        a.kind = "ask_text";
        a.title = "Over soon";
        a.id = 77;
        inner.asks.push_back(std::move(a));
    });
    close_ask_window(world->services.state, 77);
    open_ask_window(world->services.state, 77);
    state().automations.inner.update(
        [](EngineState& inner) { std::erase_if(inner.asks, [](const Ask& a) { return a.id == 77; }); });
    end_main_thread_work();
    EXPECT_FALSE(shell::find_window(label(77)).has_value());
}

}  // namespace
}  // namespace corvane::automations
