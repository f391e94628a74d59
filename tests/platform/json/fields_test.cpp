/*
 * Checks json::read, which turns a parsed value into a C++ type or into an error text of the form
 * "expected ..., found ...". It also checks json::field and json::optional_field, which look up a
 * key in an object and put the quoted key before any error. For arrays of strings, the index of
 * the bad element goes into the text as "[1]", after the key when there is one.
 */
#include <gtest/gtest.h>

#include "platform/json/json.hpp"

namespace json = corvane::json;
using json::Json;

namespace {

// Use this only for text the test knows to be valid JSON.
Json doc(const char* text) { return json::parse(text).value(); }

TEST(Read, Bool) {
    EXPECT_EQ(json::read<bool>(Json(true)).value(), true);
    // Numbers, a quoted "true" and null are all refused; only the start of the error is checked,
    // since the rest names what was found.
    for (const char* bad : {"0", "1", "\"true\"", "null"}) {
        auto r = json::read<bool>(doc(bad));
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().find("expected a boolean, found"), 0u) << r.error();
    }
}

TEST(Read, Int64TakesOnlyIntegersInRange) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // -0 and both ends of the signed range are taken, while 2^63, floats even when whole (1.0,
    // 1e3), strings, booleans and null are refused.
    for (const Case& c : {
             Case{"0", 0},
             Case{"-0", 0},
             Case{"-9223372036854775808", INT64_MIN},
             Case{"9223372036854775807", INT64_MAX},  // stored unsigned by the parser
             Case{"9223372036854775808", std::nullopt},
             Case{"18446744073709551616", std::nullopt},  // beyond any integer: parsed as a float
             Case{"1.0", std::nullopt},
             Case{"1e3", std::nullopt},
             Case{"\"12\"", std::nullopt},
             Case{"true", std::nullopt},
             Case{"null", std::nullopt},
         }) {
        auto r = json::read<std::int64_t>(doc(c.text));
        EXPECT_EQ(r.ok(), c.value.has_value()) << c.text << ": " << (r.ok() ? "" : r.error());
        // Values are compared only where both the case and the read agree that a value exists.
        if (r.ok() && c.value) {
            EXPECT_EQ(*r, *c.value) << c.text;
        }
    }
}

TEST(Read, UnsignedRefusesNegatives) {
    EXPECT_EQ(json::read<std::uint64_t>(doc("18446744073709551615")).value(), UINT64_MAX);
    // -0 is zero, not a negative number, so it is taken, while -1 gets its own message.
    EXPECT_EQ(json::read<std::uint64_t>(doc("-0")).value(), 0u);
    auto r = json::read<std::uint64_t>(doc("-1"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "expected a non-negative integer, found a negative integer");
    EXPECT_FALSE(json::read<std::uint64_t>(doc("2.5")).ok());
}

TEST(Read, NumberTakesAnyNumberOnly) {
    EXPECT_EQ(json::read<double>(doc("2.5")).value(), 2.5);
    // An integer counts as a number and comes back as a double.
    EXPECT_EQ(json::read<double>(doc("-3")).value(), -3.0);
    EXPECT_FALSE(json::read<double>(doc("\"2\"")).ok());
}

TEST(Read, StringsAndStringArrays) {
    EXPECT_EQ(json::read<std::string>(doc("\"x\"")).value(), "x");
    EXPECT_EQ(json::read<std::string>(doc("5")).error(), "expected a string, found an integer");
    EXPECT_EQ(json::read<std::vector<std::string>>(doc(R"(["a", "b"])")).value(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(json::read<std::vector<std::string>>(doc(R"(["a", null])")).error(),
              "[1]: expected a string, found null");
    EXPECT_EQ(json::read<std::vector<std::string>>(doc("\"a\"")).error(),
              "expected an array of strings, found a string");
}

TEST(Field, ErrorsNameTheKey) {
    Json args = doc(R"({"enabled": "yes", "apps": ["a", 1], "text": "hi", "none": null})");
    EXPECT_EQ(json::field<std::string>(args, "text").value(), "hi");
    EXPECT_EQ(json::field<bool>(args, "enabled").error(), "\"enabled\": expected a boolean, found a string");
    EXPECT_EQ(json::field<std::vector<std::string>>(args, "apps").error(),
              "\"apps\"[1]: expected a string, found an integer");
    EXPECT_EQ(json::field<std::string>(args, "to").error(), "missing key \"to\"");
    // A key present with null is not missing, so the error names the type found instead.
    EXPECT_EQ(json::field<std::string>(args, "none").error(), "\"none\": expected a string, found null");
    // A document that is not an object fails before any key is looked up, so the text names no
    // key.
    EXPECT_EQ(json::field<bool>(doc("[]"), "enabled").error(), "expected an object, found an array");
}

TEST(Field, OptionalAllowsMissingAndNullOnly) {
    Json args = doc(R"({"choice": null, "text": "t", "number": "5"})");
    // Null and an absent key both give nullopt, but a value of the wrong type still fails with the
    // key in the text.
    EXPECT_EQ(json::optional_field<std::uint64_t>(args, "choice").value(), std::nullopt);
    EXPECT_EQ(json::optional_field<std::uint64_t>(args, "absent").value(), std::nullopt);
    EXPECT_EQ(json::optional_field<std::string>(args, "text").value(), "t");
    EXPECT_EQ(json::optional_field<double>(args, "number").error(), "\"number\": expected a number, found a string");
}

}  // namespace
