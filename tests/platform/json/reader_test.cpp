/*
 * Checks that json::parse is strict: a table of texts, each marked accepted or refused, runs
 * through one parameterized test, and a separate test checks that extreme integers and UTF-8
 * strings keep their values and kinds. Each case appears under its own name in test output. For a
 * refused text, the error message must also contain the case's error_part.
 */
#include <gtest/gtest.h>

#include "platform/json/json.hpp"

namespace json = corvane::json;

namespace {

// One input to json::parse and the verdict it should get.
struct ParseCase {
    const char* name;
    std::string text;
    bool ok;
    // An empty part matches any message, so a case that names none checks only that the text is
    // refused.
    const char* error_part = "";  // part of the error text when refused
};

// gtest finds this through argument-dependent lookup and prints a failing case by its name rather
// than as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, AcceptsOrRefuses) {
    const auto& c = GetParam();
    auto value = json::parse(c.text);
    // On a mismatch, the message shows the parsed value's dump or the parser's error, whichever
    // one exists.
    EXPECT_EQ(value.ok(), c.ok) << (value.ok() ? value->dump() : value.error());
    // The message is checked only when both sides agree on a refusal; a wrong acceptance has
    // already failed on the line above.
    if (!c.ok && !value.ok()) {
        EXPECT_NE(value.error().find(c.error_part), std::string::npos) << value.error();
    }
}

// The name generator turns each case's name into its test name, so names must be unique and made
// only of letters, digits and underscores. The two depth cases sit on either side of
// json::max_depth, so nesting exactly that deep must pass.
INSTANTIATE_TEST_SUITE_P(
    Strict, Parse,
    testing::Values(ParseCase{"object", R"({"a": [1, -2, 3.5, "x", true, null, {}]})", true},
                    ParseCase{"allowed_whitespace", " \t\r\n{ \"a\" :\t1 }\r\n ", true},
                    ParseCase{"same_key_in_two_objects", R"([{"a": 1}, {"a": 2}])", true},
                    ParseCase{"empty", "", false, "line 1, column 1"}, ParseCase{"only_whitespace", " \n\t", false},
                    ParseCase{"bom", "\xEF\xBB\xBF{}", false, "byte-order mark"},
                    ParseCase{"duplicate_key", R"({"a": 1, "b": 2, "a": 3})", false, "duplicate key \"a\""},
                    ParseCase{"nested_duplicate_key", R"({"o": {"k": 1, "k": 1}})", false, "duplicate key \"k\""},
                    ParseCase{"trailing_comma", R"({"a": 1,})", false}, ParseCase{"trailing_content", "{} x", false},
                    ParseCase{"second_value", "{}{}", false}, ParseCase{"vertical_tab", "{\v}", false},
                    ParseCase{"no_break_space", "{\xC2\xA0}", false}, ParseCase{"comment", "{} // note", false},
                    ParseCase{"invalid_utf8_in_string", "{\"a\": \"\xFF\"}", false},
                    ParseCase{"surrogate_bytes_in_string", "{\"a\": \"\xED\xA0\x80\"}", false},
                    ParseCase{"number_overflow", "1e400", false, "overflow"},
                    ParseCase{"too_deep", std::string(json::max_depth + 1, '[') + std::string(json::max_depth + 1, ']'),
                              false, "nested deeper"},
                    ParseCase{"deepest_allowed", std::string(json::max_depth, '[') + std::string(json::max_depth, ']'),
                              true}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest uint64 and INT64_MIN must both survive without loss, and the string's escaped
// newline must decode next to a raw non-ASCII character.
TEST(Parse, KeepsValuesAndKinds) {
    auto v = json::parse(R"({"u": 18446744073709551615, "i": -9223372036854775808, "s": "é\n"})");
    ASSERT_TRUE(v.ok()) << v.error();
    // A value above the int64 range must be stored as unsigned, or the get on the next line would
    // not return it exactly.
    EXPECT_TRUE((*v)["u"].is_number_unsigned());
    EXPECT_EQ((*v)["u"].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ((*v)["i"].get<std::int64_t>(), INT64_MIN);
    EXPECT_EQ((*v)["s"].get<std::string>(), "é\n");
}

}  // namespace
