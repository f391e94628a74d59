/*
 * Checks json output: the pretty layout keeps Ordered keys in insertion order with two-space
 * indents, compact output has no spaces, escaping is as small as JSON allows and still round-trips
 * through parse, and invalid UTF-8 is replaced instead of thrown on.
 */
#include <gtest/gtest.h>

#include "platform/json/json.hpp"

namespace json = corvane::json;

namespace {

// "z" must print before "a", which shows that Ordered keeps insertion order. An empty array stays
// on one line as [].
TEST(Writer, PrettyLayout) {
    json::Ordered v = json::Ordered::object();
    v["z"] = "first";
    v["a"] = json::Ordered::array();
    v["list"] = {"x", "y"};
    v["objs"] = json::Ordered::array({json::Ordered{{"key", "k"}, {"name", "n"}}});
    EXPECT_EQ(json::pretty(v),
              "{\n"
              "  \"z\": \"first\",\n"
              "  \"a\": [],\n"
              "  \"list\": [\n"
              "    \"x\",\n"
              "    \"y\"\n"
              "  ],\n"
              "  \"objs\": [\n"
              "    {\n"
              "      \"key\": \"k\",\n"
              "      \"name\": \"n\"\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(Writer, EscapesOnlyWhatJsonNeeds) {
    const std::string raw = "q\" b\\ \b\t\n\f\r \x01\x1f\x7f / é ✓";
    const std::string written = json::compact(json::Json(raw));
    // Only the quote, the backslash and bytes below 0x20 are escaped. DEL, the slash and non-ASCII
    // text pass through unchanged.
    EXPECT_EQ(written, "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f\x7f / é ✓\"");
    EXPECT_EQ(json::parse(written).value().get<std::string>(), raw);
}

TEST(Writer, InvalidUtf8BecomesReplacementCharacter) {
    // Bad bytes appear in both the key and the value, including a sequence cut off at the end of
    // the string. Each one must become a single replacement sequence.
    json::Json v = {{"k\xFF", "a\xC3(b\xE2\x82"}};
    std::string out;
    ASSERT_NO_THROW(out = json::compact(v));
    EXPECT_EQ(out, "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD(b\xEF\xBF\xBD\"}");
    // The pretty writer on an Ordered copy must not throw on the same bad bytes either.
    EXPECT_NO_THROW(json::pretty(json::Ordered(v)));
}

TEST(Writer, CompactHasNoSpaces) {
    json::Ordered v = {{"b", 1}, {"a", {true, nullptr}}};
    EXPECT_EQ(json::compact(v), R"({"b":1,"a":[true,null]})");
}

}  // namespace
