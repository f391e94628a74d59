/*
 * Tests the readers that actions use on a JSON params object: text, numbers, booleans, web links,
 * clipping, question deadlines, cancel wording and one-line log summaries. It also tests how
 * integers and whole messages are read into Incoming. The readers give an empty string or no value
 * when a key is missing or holds the wrong type, instead of failing.
 */
#include <gtest/gtest.h>

#include <string>

#include "automations/actions/params.hpp"
#include "automations/automations.hpp"
#include "automations/records.hpp"

namespace {

using namespace corvane::automations;
using namespace corvane::automations::actions;
using nlohmann::json;

// text trims blanks and turns numbers and booleans into their written form. Arrays, null, missing
// keys and a params value that isn't an object all give "". The cut counts characters, not bytes,
// so "ünï" cut to 2 keeps "ün" with both bytes of the ü.
TEST(Parameters, TextReadsStringsNumbersAndBooleans) {
    const json params = {{"n", 12.5},        {"b", true}, {"a", json::array({1})}, {"s", "  ab  "},
                         {"long", "abcdef"}, {"i", 7},    {"nul", nullptr},        {"u", "  ünï  "}};
    EXPECT_EQ(text(params, "n", 80), "12.5");
    EXPECT_EQ(text(params, "b", 80), "true");
    EXPECT_EQ(text(params, "a", 80), "");
    EXPECT_EQ(text(params, "s", 80), "ab");
    EXPECT_EQ(text(params, "long", 3), "abc");
    EXPECT_EQ(text(params, "i", 80), "7");
    EXPECT_EQ(text(params, "nul", 80), "");
    EXPECT_EQ(text(params, "missing", 80), "");
    EXPECT_EQ(text(params, "u", 2), "ün");
    EXPECT_EQ(text(json::array(), "s", 80), "");
}

// Both JSON numbers and strings are accepted; a string must hold one finite number, with optional
// blanks and any trailing '%' signs ("50%%" still reads 50). inf, NaN, a bare "%", booleans, null,
// "+-5" and "5 5" give nothing. The largest unsigned 64-bit value becomes the nearest double.
TEST(Parameters, NumberReadsFiniteNumbersAndPercentages) {
    struct Case {
        json value;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"50", 50},
        {"50%", 50},
        {" 50 % ", 50},
        {"12 %", 12},
        {"50%%", 50},
        {50, 50},
        {"1e3", 1000},
        {"+5", 5},
        {"-2.5", -2.5},
        {"inf", {}},
        {"NaN", {}},
        {"%", {}},
        {"abc", {}},
        {"", {}},
        {true, {}},
        {nullptr, {}},
        {"+-5", {}},
        {"5 5", {}},
        {json(18446744073709551615ULL), 18446744073709551615.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number(json{{"k", c.value}}, "k"), c.expected) << c.value.dump();
    }
}

// Strings are trimmed and matched without regard to case against yes/on/true/1 and no/off/false/0,
// so "2" gives nothing. JSON integers read as nonzero means true, so -1 is true. Floats, even 0.0,
// give nothing, as does the largest unsigned 64-bit value.
TEST(Parameters, BooleanReadsWordsAndIntegers) {
    struct Case {
        json value;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {" YES ", true},
        {"On", true},
        {"1", true},
        {"true", true},
        {"no", false},
        {"OFF", false},
        {"0", false},
        {"false", false},
        {"2", {}},
        {2, true},
        {0, false},
        {-1, true},
        {0.0, {}},
        {1.5, {}},
        {true, true},
        {false, false},
        {nullptr, {}},
        {json::array(), {}},
        {json(18446744073709551615ULL), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boolean(json{{"k", c.value}}, "k"), c.expected) << c.value.dump();
    }
}

TEST(Parameters, WebLinks) {
    EXPECT_TRUE(web_url("https://example.com/a"));
    EXPECT_TRUE(web_url("HTTPS://X"));
    EXPECT_TRUE(web_url("http://"));
    EXPECT_FALSE(web_url("http://a b"));
    EXPECT_FALSE(web_url("http://a\u00a0b"));
    EXPECT_FALSE(web_url("ftp://x"));
    EXPECT_FALSE(web_url("javascript:alert(1)"));
    std::string long_link = "https://x/" + std::string(1990, 'a');
    EXPECT_TRUE(web_url(long_link));         // 2000 bytes
    EXPECT_FALSE(web_url(long_link + "a"));  // 2001
}

// The ellipsis is added only when something was cut, and the limit counts characters, so "äöü" cut
// to 2 keeps two whole letters.
TEST(Parameters, ClipCountsCharacters) {
    EXPECT_EQ(clip("abcdef", 3), "abc…");
    EXPECT_EQ(clip("abcdef", 6), "abcdef");
    EXPECT_EQ(clip("äöü", 2), "äö…");
}

// A future expiry of up to a day is used as is. A zero or past expiry becomes 600 seconds from
// now, and anything further out is capped at now plus 86400.
TEST(Parameters, QuestionDeadline) {
    const auto t = now();
    auto with_expiry = [](std::int64_t expires) {
        Incoming in;
        in.expires = expires;
        return in;
    };
    // A second may tick between the two readings of the clock.
    EXPECT_NEAR(deadline(with_expiry(0)), t + 600, 1);
    // No tolerance is needed here because an expiry inside the window is returned unchanged.
    EXPECT_NEAR(deadline(with_expiry(t + 10)), t + 10, 0);
    EXPECT_NEAR(deadline(with_expiry(t + 100000)), t + 86400, 1);
    EXPECT_NEAR(deadline(with_expiry(t - 5)), t + 600, 1);
}

// The device name is used only for answered_elsewhere, with a general wording when it is empty;
// other reasons ignore it.
TEST(Parameters, CancelWords) {
    EXPECT_EQ(cancel_words("timed_out", ""), "Nobody answered in time");
    EXPECT_EQ(cancel_words("answered_elsewhere", "Phone"), "Answered on Phone");
    EXPECT_EQ(cancel_words("answered_elsewhere", ""), "Answered on another device");
    EXPECT_EQ(cancel_words("automation_stopped", "x"), "The automation stopped");
    EXPECT_EQ(cancel_words("closed", ""), "Called off");
}

// Each type takes its own field: notify uses the title before the message, ask_number the message
// before the title, and ring the seconds rounded and raised to at least 5. set_volume shows the
// level rounded and capped at 100%, or else the mute word. get_values joins its string entries,
// dropping non-strings but keeping empty ones. Clipboard text is cut to 60 and commands to 300
// with no ellipsis. Unknown types and types without a summary give "".
TEST(Parameters, SummariesForTheLog) {
    struct Case {
        const char* type;
        json params;
        std::string summary;
    };
    const Case cases[] = {
        {"notify", {{"title", " Hi "}, {"message", "m"}}, "Hi"},
        {"notify", {{"message", "only message"}}, "only message"},
        {"ask", {{"title", "t"}}, "t"},
        {"ask_number", {{"message", "How many?"}, {"title", "t"}}, "How many?"},
        {"clipboard", {{"text", std::string(70, 'x')}}, std::string(60, 'x')},
        {"ring", {{"seconds", 2}}, "5 s"},
        {"ring", {{"seconds", "30.5"}}, "31 s"},
        {"ring", json::object(), ""},
        {"set_volume", {{"level", 150}}, "100%"},
        {"set_volume", {{"level", "42.5%"}}, "43%"},
        {"set_volume", {{"mute", false}}, "unmute"},
        {"set_volume", {{"mute", "yes"}}, "mute"},
        {"set_volume", json::object(), ""},
        {"get_values", {{"fields", {"volume", 3, "name"}}}, "volume, name"},
        {"get_values", {{"fields", "volume"}}, ""},
        {"get_values", {{"fields", {"", "volume", "name"}}}, ", volume, name"},
        {"get_values", {{"fields", {"volume", "", 3, ""}}}, "volume, , "},
        {"media", {{"command", "play_pause"}}, "play/pause"},
        {"run_command", {{"command", std::string(400, 'c')}}, std::string(300, 'c')},
        {"speak", {{"text", "hello"}}, "hello"},
        {"open_url", {{"url", "https://x"}}, "https://x"},
        {"open_app", {{"app", "Firefox"}}, "Firefox"},
        {"lock_screen", {{"x", 1}}, ""},
        {"unknown", {{"title", "t"}}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.type, c.params), c.summary) << c.type << " " << c.params.dump();
    // The joined fields are the one summary that can pass 300 characters.
    json many = json::array();
    for (int i = 0; i < 40; ++i) many.push_back("0123456789");
    // 40 entries of 10 characters joined by ", " are far past 300, so the result is 300 characters
    // plus the ellipsis; the text is all ASCII, so bytes equal characters.
    EXPECT_EQ(describe("get_values", {{"fields", many}}).size(), 300 + std::string("…").size());
}

// int_of accepts JSON integers and decimal strings with optional blanks and a single sign, as long
// as the value fits in int64. Floats (even 17.0), booleans, null and values one past either end
// give nothing.
TEST(Incoming, IntegersFromNumbersAndTexts) {
    struct Case {
        json value;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {17, 17},
        {"17", 17},
        {" 17 ", 17},
        {"+17", 17},
        {"-17", -17},
        {17.0, {}},
        {"17a", {}},
        {"", {}},
        {true, {}},
        {nullptr, {}},
        {"+", {}},
        {"--1", {}},
        {"1 7", {}},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", {}},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", {}},
        {json(9223372036854775808ULL), {}},
        {json(INT64_MIN), INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(int_of(c.value), c.expected) << c.value.dump();
}

// The id text and automation name are trimmed, but the action type is kept as sent. expires_at is
// read through the same integer rules as the id, so "123" works and 1.5 becomes 0. test counts
// only as a JSON boolean, so the string "true" is false.
TEST(Incoming, MessagesAreReadWithDefaults) {
    auto read = [](json message) { return read_incoming(message); };
    auto full = read({{"id", " 9 "},
                      {"automation", {{"name", "  Lights  "}}},
                      {"action", {{"type", " notify"}, {"params", {{"title", "x"}}}}},
                      {"expires_at", "123"},
                      {"test", true}});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, 9);
    EXPECT_EQ(full->automation, "Lights");
    EXPECT_EQ(full->type, " notify");
    EXPECT_EQ(full->params, json({{"title", "x"}}));
    EXPECT_EQ(full->expires, 123);
    EXPECT_TRUE(full->test);

    for (json automation : {json(5), json(""), json("   "), json::object()}) {
        // Any automation that isn't a non-blank string, such as a number, a blank or an object,
        // falls back to "An automation".
        EXPECT_EQ(read({{"id", 1}, {"automation", automation}})->automation, "An automation") << automation.dump();
    }
    // Long automation names are cut to 80 characters.
    EXPECT_EQ(read({{"id", 1}, {"automation", std::string(100, 'n')}})->automation, std::string(80, 'n'));
    // A params value that isn't an object, such as an array or null, is replaced by an empty
    // object.
    EXPECT_EQ(read({{"id", 1}, {"action", {{"params", {1, 2}}}}})->params, json::object());
    EXPECT_EQ(read({{"id", 1}, {"action", {{"params", nullptr}}}})->params, json::object());
    auto bare = read({{"id", 1}, {"test", "true"}, {"expires_at", 1.5}});
    EXPECT_EQ(bare->type, "");
    EXPECT_FALSE(bare->test);
    EXPECT_EQ(bare->expires, 0);
    // An expiry of 0 means the message never expires.
    EXPECT_FALSE(bare->expired());

    // A message is refused when its id is a float, even a whole one like 17.0, when there is no
    // id, or when the message is not an object.
    EXPECT_FALSE(read({{"id", 17.0}}));
    EXPECT_FALSE(read({{"event", "action"}}));
    EXPECT_FALSE(read(json::array()));
}

TEST(Incoming, ExpiryPassesStrictlyAfterItsSecond) {
    // A message expires only once its second has passed: five seconds ahead it is still open, one
    // second behind it has expired.
    Incoming in;
    in.expires = now() + 5;
    EXPECT_FALSE(in.expired());
    in.expires = now() - 1;
    EXPECT_TRUE(in.expired());
}

}  // namespace
