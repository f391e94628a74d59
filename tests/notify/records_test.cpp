/*
 * Checks how raw JSON becomes records: read_event turns a feed item into an Event under strict
 * type rules, and read_wait_response parses a whole wait reply into its item list and next cursor.
 * id_string gives the text of an id, and a LocalOperation keeps its data when copied. Each table
 * pairs an input with the expected record, or with nullopt for input that must be refused. Events
 * are compared whole with ==, so every field, including those left at their defaults, must match.
 */
#include "notify/records.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::notify {
namespace {

using nlohmann::json;

// Sets only kind and label; every other field keeps its default, as for an action whose item omits
// them.
Action button(std::string kind, std::string label) {
    Action a;
    a.action = std::move(kind);
    a.label = std::move(label);
    return a;
}

Event message(std::string title) {
    Event e;
    e.event = "message";
    e.title = std::move(title);
    return e;
}

struct EventCase {
    const char* input;
    std::optional<Event> expected;  // nullopt: unreadable
};

// A null field reads as absent, so only id is left set.
Event with_nulls() {
    Event e;
    e.id = 7;
    return e;
}

Event one_button() {
    Event e;
    e.actions.push_back(button("view", "Open"));
    e.actions.back().url = "https://example.org";
    return e;
}

// Every known field; trimming and clamping are not done here, so " Hi " and priority -4 are kept
// as given.
Event full() {
    Event e;
    e.id = "abc";
    e.event = "message";
    e.title = " Hi ";
    e.message = "**bold**";
    e.priority = -4;
    e.tags = {"a", " b"};
    e.emojis = {"🎉"};
    e.markdown = true;
    e.click = "https://c";
    e.icon = "https://i";
    e.attach = Attach{.url = "https://p", .image = true};
    Action go = button("http", "Go");
    go.url = "https://h";
    go.method = "put";
    go.headers = {{"X-A", "1"}};
    go.body = "{}";
    go.value = "v";
    go.clear = true;
    e.actions.push_back(go);
    e.sequence_id = "s1";
    e.target = json{{"x", 1}};
    return e;
}

// An array item is read by position: [1,"message","Hi"] fills id, event and title in that order.
Event positional() {
    Event e;
    e.id = 1;
    e.event = "message";
    e.title = "Hi";
    return e;
}

Event max_priority() {
    Event e;
    e.priority = std::numeric_limits<std::int64_t>::max();
    return e;
}

// attach as [url, image]; the action array puts value at its seventh position, and the test
// requires the empty strings and null elsewhere to read the same as absent fields.
Event attach_positional() {
    Event e;
    e.attach = Attach{.url = "u", .image = true};
    e.actions.push_back(button("copy", "Copy"));
    e.actions.back().value = "v";
    return e;
}

TEST(EventReading, FollowsTheTypeRules) {
    // Among the refusals: the integral 2.0, one past int64's maximum, a null inside tags although
    // a null field is allowed, a ninth action element and a fifteen-element event array.
    const EventCase cases[] = {
        {R"({"event":"message","title":"Hello"})", message("Hello")},
        {R"({})", Event{}},
        {R"({"id":7,"title":null,"tags":null,"markdown":null,"attach":null,"actions":null})", with_nulls()},
        {R"({"actions":[{"action":"view","label":"Open","url":"https://example.org"}]})", one_button()},
        {R"({"id":"abc","event":"message","title":" Hi ","message":"**bold**","priority":-4,
             "tags":["a"," b"],"emojis":["🎉"],"markdown":true,"click":"https://c",
             "icon":"https://i","attach":{"url":"https://p","image":true},
             "actions":[{"action":"http","label":"Go","url":"https://h","method":"put",
                         "headers":{"X-A":"1"},"body":"{}","value":"v","clear":true}],
             "sequence_id":"s1","target":{"x":1},"unknown":[1,{"deep":null}]})",
         full()},
        {R"([1,"message","Hi"])", positional()},
        {R"({"priority":9223372036854775807})", max_priority()},
        {R"({"attach":["u",true],"actions":[["copy","Copy","","",null,"","v"]]})", attach_positional()},
        // unreadable
        {R"({"title":5})", std::nullopt},
        {R"({"priority":"3"})", std::nullopt},
        {R"({"priority":2.0})", std::nullopt},
        {R"({"priority":3.5})", std::nullopt},
        {R"({"priority":9223372036854775808})", std::nullopt},
        {R"({"priority":true})", std::nullopt},
        {R"({"tags":["a",null]})", std::nullopt},
        {R"({"emojis":"x"})", std::nullopt},
        {R"({"markdown":"yes"})", std::nullopt},
        {R"({"actions":[{"label":"Open","clear":"yes"}]})", std::nullopt},
        {R"({"actions":[null]})", std::nullopt},
        {R"({"actions":{}})", std::nullopt},
        {R"({"actions":[{"headers":{"X-A":1}}]})", std::nullopt},
        {R"({"actions":[["view","a","u","m",{},"b","v",false,"extra"]]})", std::nullopt},
        {R"({"attach":{"image":1}})", std::nullopt},
        {R"({"attach":"https://p"})", std::nullopt},
        {R"({"sequence_id":12})", std::nullopt},
        {R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15])", std::nullopt},
        {R"(1)", std::nullopt},
        {R"("x")", std::nullopt},
        {R"(null)", std::nullopt},
        {R"(true)", std::nullopt},
    };
    // Refused inputs only need read to fail; readable ones must succeed, printing the error if
    // not, and then match the whole Event.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto read = read_event(json::parse(c.input));
        if (!c.expected) {
            EXPECT_FALSE(read.ok());
            continue;
        }
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, *c.expected);
    }
}

TEST(EventReading, AnActionReadFromTheFeedHasNoLocalOperation) {
    auto read = read_event(json::parse(R"({"actions":[{"action":"view","label":"Open"}]})"));
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->actions.size(), 1u);
    // A feed action never carries a local operation, and it has no headers and an empty method
    // unless the item gives them.
    EXPECT_FALSE(read->actions[0].operation.has_value());
    EXPECT_TRUE(read->actions[0].headers.empty());
    EXPECT_EQ(read->actions[0].method, "");
}

struct WaitCase {
    std::string body;
    std::optional<std::size_t> items;  // nullopt: unreadable
    // The expected next value, nullptr when it is missing or null.
    json next;
};

TEST(WaitResponseReading, FollowsTheTypeRules) {
    // null events or next read as absent, and [events, next] is the array form; a key repeated at
    // the top level is refused, while repeats inside an item or a nested object are allowed.
    const WaitCase cases[] = {
        {R"({"events": null, "next": null})", 0, nullptr},
        {R"({})", 0, nullptr},
        {R"({"events": [1, "x", {"event": "message"}], "next": 17})", 3, 17},
        {R"({"events": [], "next": "c-9"})", 0, "c-9"},
        {" \n\t{\"next\": 2} \r\n", 0, 2},
        {R"([[{"event":"delete"}], "n"])", 1, "n"},
        {R"({"events": [{"a":1,"a":2}]})", 1, nullptr},  // repeats inside an item: last wins
        {R"({"other": {"events": 1, "events": 2}})", 0, nullptr},
        // unreadable
        {R"({"events": {}})", std::nullopt, nullptr},
        {R"({"events": [], "events": []})", std::nullopt, nullptr},
        {R"({"next": 1, "next": 2})", std::nullopt, nullptr},
        {R"([[], null, 3])", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
        {"   ", std::nullopt, nullptr},
        {"<html>oops</html>", std::nullopt, nullptr},
        {R"({"events": []} x)", std::nullopt, nullptr},
        {R"({"events": []}{})", std::nullopt, nullptr},
        {"\xEF\xBB\xBF{}", std::nullopt, nullptr},
        {"{\"next\": \"\xFF\"}", std::nullopt, nullptr},
        {R"(17)", std::nullopt, nullptr},
        {R"("x")", std::nullopt, nullptr},
        {R"(null)", std::nullopt, nullptr},
        {R"({"events": [1,)", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto read = read_wait_response(c.body);
        if (!c.items) {
            EXPECT_FALSE(read.ok());
            continue;
        }
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(read->events.size(), *c.items);
        EXPECT_EQ(read->next, c.next);
    }
}

TEST(WaitResponseReading, KeepsTheLastOfARepeatedKeyInsideAnItem) {
    auto read = read_wait_response(R"({"events": [{"title":"a","title":"b"}]})");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->events[0]["title"], "b");
}

TEST(IdString, GivesTheTextOfNumbersAndNonEmptyStrings) {
    // Integers, down to int64's minimum and up to uint64's maximum, print exactly; floats keep
    // their text, so 17.0 stays "17.0"; a blank string is kept, while an empty string, null, bool,
    // array or object give nothing.
    const std::pair<json, std::optional<std::string>> cases[] = {
        {42, "42"},
        {-3, "-3"},
        {json::parse("18446744073709551615"), "18446744073709551615"},
        {json::parse("-9223372036854775808"), "-9223372036854775808"},
        {json::parse("1.5"), "1.5"},
        {json::parse("17.0"), "17.0"},
        {"abc", "abc"},
        {"  ", "  "},
        {"", std::nullopt},
        {nullptr, std::nullopt},
        {true, std::nullopt},
        {json::array({1}), std::nullopt},
        {json::object(), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(id_string(value), expected);
    }
}

TEST(LocalOperation, CopiesItsData) {
    // The copy must equal the original, its JSON data included, and an AnswerChoice keeps its
    // second value as choice.
    LocalOperation original = LocalOperation::RetryReceive{json{{"id", "t1"}, {"kind", "file"}}};
    LocalOperation copy = original;
    EXPECT_EQ(copy, original);
    LocalOperation choice = LocalOperation::AnswerChoice{7, 2};
    EXPECT_EQ(std::get<LocalOperation::AnswerChoice>(choice.op).choice, 2u);
}

}  // namespace
}  // namespace corvane::notify
