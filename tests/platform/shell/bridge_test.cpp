/*
 * Tests the bridge between page messages and native commands: decode_message parses a JSON message
 * into a command and its args, value_reply and error_reply build the reply texts, and a Responder
 * sends one reply through its callback. Replies and post_main jobs are queued for the main thread
 * bound by bind_main_thread and run only when its GLib main context is iterated, which pump does.
 * dispatch hands a Call to the handler set with set_invoke_handler and answers for it when the
 * handler throws or does not know the command.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/shell/bridge.hpp"
#include "platform/shell/internal.hpp"
#include "platform/shell/shell.hpp"

namespace {

using namespace corvane::shell;

struct Recorder {
    // Shared so the list outlives the Responders, whose callbacks each hold a copy of the pointer.
    std::shared_ptr<std::vector<std::string>> replies = std::make_shared<std::vector<std::string>>();
    Responder responder() {
        return Responder([replies = replies](const std::string& text) { replies->push_back(text); });
    }
};

void pump() {
    // Runs every ready source without blocking until none is left, delivering queued replies and
    // posted jobs.
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

class Bridge : public testing::Test {
protected:
    void SetUp() override { bind_main_thread(); }
    // Clears the handler so one test's handler cannot answer another test's calls.
    void TearDown() override { set_invoke_handler({}); }
};

TEST_F(Bridge, DecodesMessages) {
    struct Case {
        const char* text;
        const char* command;  // nullptr: refused
        const char* args;
    };
    // args may be missing or null and then decodes as an empty object; an args array, a non-string
    // cmd, a missing cmd, a message that is not an object, a repeated key, trailing text, empty
    // input and bytes before the opening brace are all refused.
    const Case cases[] = {
        {R"({"cmd":"status"})", "status", "{}"},
        {R"({"cmd":"status","args":null})", "status", "{}"},
        {R"({"cmd":"ask_get","args":{"id":4}})", "ask_get", R"({"id":4})"},
        {R"({"cmd":"x","args":[1]})", nullptr, nullptr},
        {R"({"cmd":5})", nullptr, nullptr},
        {R"({"args":{}})", nullptr, nullptr},
        {R"(["status"])", nullptr, nullptr},
        {R"("status")", nullptr, nullptr},
        {R"({"cmd":"a","cmd":"b"})", nullptr, nullptr},
        {"{\"cmd\":\"status\"} trailing", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"\xEF\xBB\xBF{\"cmd\":\"status\"}", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto message = decode_message(c.text);
        if (!c.command) {
            EXPECT_FALSE(message.ok()) << c.text;
            continue;
        }
        ASSERT_TRUE(message.ok()) << c.text << ": " << message.error();
        EXPECT_EQ(message->command, c.command);
        EXPECT_EQ(message->args, nlohmann::json::parse(c.args));
    }
}

TEST_F(Bridge, ReplyTextsCarryValueOrErrorUnchanged) {
    EXPECT_EQ(value_reply(nullptr), R"({"ok":null})");
    // ordered_json keeps insertion order, so b stays before a in the reply text.
    EXPECT_EQ(value_reply(nlohmann::ordered_json{{"b", 1}, {"a", 2}}), R"({"ok":{"b":1,"a":2}})");
    EXPECT_EQ(error_reply("Couldn't reach Corvane: “x” <b>\"&"), R"({"error":"Couldn't reach Corvane: “x” <b>\"&"})");
    // Text that is not UTF-8 never breaks the reply.
    EXPECT_EQ(error_reply("bad \xff byte"), "{\"error\":\"bad \xEF\xBF\xBD byte\"}");
}

TEST_F(Bridge, AnswersExactlyOnceFromAnyThread) {
    Recorder rec;
    {
        Responder r = rec.responder();
        std::thread([r] {
            // Only the first answer counts; the reject after resolve is dropped.
            r.resolve("first");
            r.reject("second");
        }).join();
        EXPECT_TRUE(r.answered());
        EXPECT_TRUE(rec.replies->empty());  // delivered on the main thread only
    }
    pump();
    EXPECT_EQ(*rec.replies, std::vector<std::string>{R"({"ok":"first"})"});
}

TEST_F(Bridge, AnUnansweredCallIsAnsweredWhenItsLastResponderGoes) {
    Recorder rec;
    { Responder r = rec.responder(); }
    pump();
    // Dropping the last copy of an unanswered Responder sends a fixed error reply.
    EXPECT_EQ(*rec.replies, std::vector<std::string>{R"({"error":"the command ended without an answer"})"});
}

TEST_F(Bridge, DispatchAnswersUnknownAndThrowingCommands) {
    set_invoke_handler([](Call& call) {
        // The exception text stays out of the reply, which only says the command failed; a false
        // return gets the not-found reply instead.
        if (call.command == "boom") throw std::runtime_error("internal detail");
        if (call.command == "known") {
            call.responder.resolve(true);
            return true;
        }
        return false;
    });
    Recorder rec;
    dispatch(Call{"known", nlohmann::json::object(), "main", rec.responder()});
    dispatch(Call{"unknown", nlohmann::json::object(), "main", rec.responder()});
    dispatch(Call{"boom", nlohmann::json::object(), "main", rec.responder()});
    pump();
    EXPECT_EQ(*rec.replies, (std::vector<std::string>{R"({"ok":true})", R"({"error":"command unknown not found"})",
                                                      R"({"error":"command boom failed unexpectedly"})"}));
}

TEST_F(Bridge, PostedJobsRunInOrderOnTheMainThread) {
    std::vector<int> order;
    auto main_id = std::this_thread::get_id();
    bool all_on_main = true;
    std::thread([&] {
        for (int i = 0; i < 50; ++i)
            post_main([&, i] {
                order.push_back(i);
                all_on_main = all_on_main && std::this_thread::get_id() == main_id;
            });
    }).join();
    // A throwing job must not escape pump.
    post_main([] { throw std::runtime_error("a failing job is only logged"); });
    pump();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(all_on_main);
}

}  // namespace

TEST(PageRights, LabelPatterns) {
    using corvane::shell::detail::label_matches;
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // A trailing * matches any suffix, including an empty one; other patterns match only the whole
    // label, and case counts.
    const Case cases[] = {
        {"main", "main", true},    {"main", "main2", false},   {"main", "mai", false},
        {"ask-*", "ask-42", true}, {"ask-*", "ask-", true},    {"ask-*", "ask--7", true},
        {"ask-*", "ask", false},   {"ask-*", "task-1", false}, {"ask-*", "Ask-1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(label_matches(c.pattern, c.label), c.matches) << c.pattern << " " << c.label;
}
