/*
 * Checks that question_id reads an id only from a label that is exactly "ask-" plus a decimal
 * integer with at most one sign that fits in a signed 64-bit value, and gives nothing otherwise.
 */
#include <gtest/gtest.h>

#include "app/window_label.hpp"

using corvane::app::question_id;

TEST(QuestionWindowLabel, ReadsSigned64BitIdsAndNothingElse) {
    struct Case {
        const char* label;
        std::optional<std::int64_t> id;
    };
    // The bounds are exact: INT64_MAX and INT64_MIN parse, and one past either gives nothing.
    const Case cases[] = {
        {"ask-42", 42},
        {"ask--7", -7},
        {"ask-+7", 7},
        {"ask-0", 0},
        {"ask-007", 7},
        {"ask-9223372036854775807", INT64_MAX},
        {"ask--9223372036854775808", INT64_MIN},
        {"ask-9223372036854775808", std::nullopt},
        {"ask--9223372036854775809", std::nullopt},
        {"ask-99999999999999999999999", std::nullopt},
        {"ask-", std::nullopt},
        {"ask-+", std::nullopt},
        {"ask--", std::nullopt},
        {"ask-+-5", std::nullopt},
        {"ask--+5", std::nullopt},
        {"ask-12x", std::nullopt},
        {"ask- 12", std::nullopt},
        {"ask-12 ", std::nullopt},
        {"ask-1e3", std::nullopt},
        {"ask-0x10", std::nullopt},
        {"ask42", std::nullopt},
        {"Ask-42", std::nullopt},
        {"main", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(question_id(c.label), c.id) << c.label;
}
