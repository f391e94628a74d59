/*
 * Checks question_of, which turns an incoming ask, ask_text or ask_number action into a Question
 * with a title, a message, choices and extra fields. Also checks answer_outcome, which maps a
 * user's Answer onto an Outcome with a message, an ok flag, outputs and a settled flag.
 * plain_number formats the numbers that appear in those messages.
 */
#include <gtest/gtest.h>

#include "automations/actions/questions.hpp"

namespace corvane::automations::actions {
namespace {

using nlohmann::json;

// Builds an incoming action with id 3 and automation name Dinner. That name becomes the question's
// title unless params give one.
Incoming asking(std::string type, json params) {
    Incoming in;
    in.id = 3;
    in.automation = "Dinner";
    in.type = std::move(type);
    in.params = std::move(params);
    return in;
}

TEST(AskActions, TheQuestion) {
    // Choices are trimmed, and empty and non-string entries are dropped. The list stops at three
    // survivors, so Later is left out. An ask always carries placeholder, min and max in extra,
    // even when none is set.
    auto q = question_of(
        asking("ask", {{"choices", json::array({"  Yes ", "", 7, "No", "Maybe", "Later"})}, {"message", "Pizza?"}}));
    EXPECT_EQ(q.kind, "ask");
    EXPECT_EQ(q.title, "Dinner");
    EXPECT_EQ(q.message, "Pizza?");
    EXPECT_EQ(q.choices, (std::vector<std::string>{"Yes", "No", "Maybe"}));
    EXPECT_EQ(q.extra, (json{{"placeholder", ""}, {"min", nullptr}, {"max", nullptr}}));

    // Missing choices, or choices that are not an array, fall back to a single OK. Each choice is
    // clipped to 30 characters.
    EXPECT_EQ(question_of(asking("ask", json::object())).choices, std::vector<std::string>{"OK"});
    EXPECT_EQ(question_of(asking("ask", {{"choices", "Yes"}})).choices, std::vector<std::string>{"OK"});
    EXPECT_EQ(question_of(asking("ask", {{"choices", {std::string(40, 'c')}}})).choices,
              std::vector<std::string>{std::string(30, 'c')});
    EXPECT_TRUE(question_of(asking("ask_text", json::object())).choices.empty());

    auto n =
        question_of(asking("ask_number", {{"min", "5%"}, {"max", "x"}, {"placeholder", "kg"}, {"title", "Weight"}}));
    EXPECT_EQ(n.title, "Weight");
    EXPECT_EQ(n.extra, (json{{"placeholder", "kg"}, {"min", 5.0}, {"max", nullptr}}));
}

TEST(AskActions, AnswersBecomeOutcomes) {
    const auto ask = question_of(asking("ask", {{"choices", {"Yes", "No"}}}));
    const auto typed = question_of(asking("ask_text", json::object()));
    const auto bounded = question_of(asking("ask_number", {{"min", 0}, {"max", 10}}));
    const auto crossed = question_of(asking("ask_number", {{"min", 10}, {"max", 5}}));
    const auto open = question_of(asking("ask_number", json::object()));

    // An answer counts only when its kind fits the question: an in-range index for ask, text for
    // ask_text, a number for ask_number. Any mismatch reads as dismissed.
    struct Case {
        const Question* q;
        Answer answer;
        std::string message;
        bool ok;
        json outputs;
        bool settled = false;
    } cases[] = {
        {&ask, {Answer::Choice{1}}, "Tapped \u201cNo\u201d", true, {{"choice", "No"}, {"index", 1}}},
        {&ask, {Answer::Choice{2}}, "dismissed", false, nullptr},
        {&ask, {Answer::Text{"Yes"}}, "dismissed", false, nullptr},
        {&typed, {Answer::Text{"  hi  "}}, "Answered", true, {{"text", "hi"}}},
        {&typed, {Answer::Text{""}}, "Answered", true, {{"text", ""}}},
        {&typed, {Answer::Number{4}}, "dismissed", false, nullptr},
        {&bounded, {Answer::Number{42}}, "Answered 10", true, {{"number", 10.0}}},
        {&crossed, {Answer::Number{3}}, "Answered 10", true, {{"number", 10.0}}},
        {&open, {Answer::Number{-0.1}}, "Answered -0.1", true, {{"number", -0.1}}},
        {&open, {Answer::Number{1e21}}, "Answered 1000000000000000000000", true, {{"number", 1e21}}},
        {&open, {Answer::Choice{0}}, "dismissed", false, nullptr},
        {&ask, {Answer::Dismissed{}}, "dismissed", false, nullptr},
        {&typed, {Answer::Expired{}}, "expired", false, nullptr},
        {&ask, {Answer::Cancelled{"timed_out", ""}}, "Nobody answered in time", false, nullptr, true},
    };
    // Numbers are clamped with min applied last: 42 becomes 10 under max 10, and 3 with min 10 and
    // max 5 also ends at 10. Only the timed-out cancellation is settled.
    for (const auto& c : cases) {
        auto o = answer_outcome(*c.q, c.answer);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.ok, c.ok) << c.message;
        EXPECT_EQ(o.outputs, c.outputs) << c.message;
        EXPECT_EQ(o.settled, c.settled) << c.message;
    }
    const std::string long_text(1200, 'y');
    // Typed text is trimmed and clipped to 1000 characters in the outputs.
    EXPECT_EQ(answer_outcome(typed, Answer{Answer::Text{long_text}}).outputs["text"], std::string(1000, 'y'));
}

TEST(AskActions, PlainNumbers) {
    // Numbers print without an exponent or trailing zeros, so 1e21 appears in full and 0.000001
    // keeps its six decimals.
    const std::pair<double, const char*> cases[] = {
        {5, "5"}, {2.5, "2.5"}, {-0.1, "-0.1"}, {1e21, "1000000000000000000000"}, {0.000001, "0.000001"}, {-3, "-3"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(plain_number(n), text);
}

}  // namespace
}  // namespace corvane::automations::actions
