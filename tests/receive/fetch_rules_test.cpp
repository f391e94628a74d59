// The download's decisions as tables: the reply's head against the bytes written, the
// overflow and completeness rules at the 2 GiB boundary.
#include <gtest/gtest.h>

#include "receive/fetch_rules.hpp"

namespace {

using namespace corvane::receive;
using std::nullopt;

TEST(ContentRange, Parses) {
    struct Case {
        const char* text;
        std::optional<ContentRange> range;
    };
    const Case cases[] = {
        {"bytes 1000-4999/5000", ContentRange{1000, 4999, 5000}},
        {"bytes 0-0/1", ContentRange{0, 0, 1}},
        {"bytes 10-19/*", ContentRange{10, 19, nullopt}},
        {" bytes  10-19/20 ", ContentRange{10, 19, 20}},
        {"bytes 10-19/19", nullopt},
        {"bytes 20-10/30", nullopt},
        {"bytes */5000", nullopt},
        {"bytes 1-2", nullopt},
        {"items 1-2/3", nullopt},
        {"bytes -1-2/3", nullopt},
        {"bytes 1-2/3x", nullopt},
        {"bytes 99999999999999999999-1/2", nullopt},
        {"", nullopt},
    };
    // The text is printed with each failure so the failing case can be found.
    for (const auto& c : cases) EXPECT_EQ(parse_content_range(c.text), c.range) << c.text;
}

TEST(Judge, StatusRangeAndBytesWritten) {
    struct Case {
        long status;
        std::uint64_t written;
        std::optional<std::string> range;
        std::optional<std::uint64_t> announced;
        Verdict verdict;
    };
    // A 200 streams only when nothing has been written yet. A 206 streams only when resuming at
    // exactly the bytes written, with a total that matches the announced size when both are known.
    // Every other status is its own verdict or error_text.
    const Case cases[] = {
        {200, 0, nullopt, 5000, Verdict::stream},
        {200, 0, nullopt, nullopt, Verdict::stream},
        // The Range was ignored: appending the whole file would corrupt it.
        {200, 1000, nullopt, 5000, Verdict::broke_off},
        {206, 1000, "bytes 1000-4999/5000", 5000, Verdict::stream},
        {206, 1000, "bytes 1000-4999/*", 5000, Verdict::stream},
        {206, 1000, "bytes 1000-1999/*", nullopt, Verdict::stream},
        {206, 1000, "bytes 1000-6999/7000", nullopt, Verdict::stream},
        // A 206 to a plain request, or one that starts elsewhere, or names another total.
        {206, 0, "bytes 0-4999/5000", 5000, Verdict::broke_off},
        {206, 1000, "bytes 999-4999/5000", 5000, Verdict::broke_off},
        {206, 1000, "bytes 1001-4999/5000", 5000, Verdict::broke_off},
        {206, 1000, "bytes 1000-5999/6000", 5000, Verdict::broke_off},
        {206, 1000, nullopt, 5000, Verdict::broke_off},
        {206, 1000, "garbage", 5000, Verdict::broke_off},
        {404, 0, nullopt, 5000, Verdict::deleted},
        {404, 1000, nullopt, 5000, Verdict::deleted},
        {410, 0, nullopt, nullopt, Verdict::expired},
        {500, 0, nullopt, 5000, Verdict::error_text},
        {401, 0, nullopt, 5000, Verdict::error_text},
        {204, 0, nullopt, 5000, Verdict::error_text},
        {416, 1000, "bytes */5000", 5000, Verdict::error_text},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge(c.status, c.written, c.range, c.announced), c.verdict)
            << c.status << " " << c.written << " " << c.range.value_or("-");
}

// Each refusal maps to a message and to whether Retry is offered. Of these, only a broken-off
// download offers it.
TEST(Judge, FailuresOfVerdicts) {
    EXPECT_EQ(failure_of(Verdict::broke_off), (Failed{"The download broke off. Try again.", true}));
    EXPECT_EQ(failure_of(Verdict::deleted), (Failed{"It was deleted.", false}));
    EXPECT_EQ(failure_of(Verdict::expired), (Failed{"It has expired: files are only kept for a while.", false}));
}

TEST(Overflow, AnnouncedSizeAndTwoGiB) {
    struct Case {
        std::uint64_t written;
        std::optional<std::uint64_t> announced;
        bool over;
    };
    // The bytes written may reach the announced size but not pass it. With no size announced the
    // limit is 2 GiB, 2147483648 bytes.
    const Case cases[] = {
        {5000, 5000, false},
        {5001, 5000, true},
        {0, 0, false},
        {1, 0, true},
        {2147483648, nullopt, false},
        {2147483649, nullopt, true},
        {2147483648, 2147483648, false},
        {2147483649, 2147483648, true},
        {123, nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(overflows(c.written, c.announced), c.over) << c.written;
}

// The first argument says whether the body broke off. A download is complete only when it didn't
// break off and the bytes written equal the announced size. With no size announced, any body that
// didn't break off counts, even an empty one.
TEST(Complete, WholeUnbrokenBodies) {
    EXPECT_TRUE(complete(false, 5000, 5000));
    EXPECT_FALSE(complete(false, 4999, 5000));  // short: resumed
    EXPECT_FALSE(complete(true, 5000, 5000));
    EXPECT_TRUE(complete(false, 0, std::nullopt));
    EXPECT_TRUE(complete(false, 0, 0));
    EXPECT_FALSE(complete(true, 10, std::nullopt));
}

TEST(Texts, SaveFailures) {
    // The system's error text is quoted in parentheses inside the user's message.
    EXPECT_EQ(not_saved("No space left on device"), "It couldn't be saved (No space left on device).");
    EXPECT_EQ(folder_unusable("/x/y", "Permission denied"), "The folder /x/y can't be used (Permission denied).");
}

}  // namespace
