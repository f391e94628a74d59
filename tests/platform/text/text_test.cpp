/*
 * Table tests of the text helpers: percent-encoding, lossy UTF-8 repair and validation, Unicode
 * white-space trimming, cutting by scalar values or by bytes at a character boundary, strict int64
 * parsing and ASCII-only case folding. Where input bytes may be invalid, failures print the input
 * through PrintToString.
 */
#include <gtest/gtest.h>

#include "platform/text/text.hpp"

namespace text = corvane::text;

namespace {

struct Pair {
    std::string in;
    std::string out;
};

TEST(PercentEncode, Table) {
    for (const Pair& p : {
             // Only ASCII letters, digits and -._~ pass through; every other byte, '/' included,
             // becomes % plus two uppercase hex digits per UTF-8 byte, so ü becomes %C3%BC.
             Pair{"a b/ü~", "a%20b%2F%C3%BC~"},
             Pair{"ABCxyz019-._~", "ABCxyz019-._~"},
             Pair{"http://127.0.0.1:8080/cb", "http%3A%2F%2F127.0.0.1%3A8080%2Fcb"},
             Pair{"+&=?%#", "%2B%26%3D%3F%25%23"},
             Pair{std::string("\x00\x7f\xff", 3), "%00%7F%FF"},
             Pair{"", ""},
         }) {
        // The explicit length of 3 in the byte case keeps its leading NUL, which a plain C string
        // would end at.
        EXPECT_EQ(text::percent_encode(p.in), p.out) << p.in;
    }
}

TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
    // r is U+FFFD, the replacement character, in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    for (const Pair& p : {
             // Each maximal subpart becomes one r. "\xF0\x9F\x98" is a valid start cut short, so
             // it yields one r. "\xC0\xAF" cannot begin any valid sequence, so each of its bytes
             // yields its own r.
             Pair{"plain ✓ 𝄞", "plain ✓ 𝄞"},
             Pair{"a\xFF"
                  "b",
                  "a" + r + "b"},
             Pair{"\xC0\xAF", r + r},                  // overlong lead bytes are never valid
             Pair{"\xE0\x80\x80", r + r + r},          // overlong three-byte form
             Pair{"\xED\xA0\x80", r + r + r},          // surrogate
             Pair{"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
             Pair{"\xF0\x9F\x98", r},                  // truncated at the end: one subpart
             Pair{"\xF0\x9F\x98x", r + "x"},           // truncated before ASCII
             Pair{"\xE2\x82\xE2\x82\xAC", r + "€"},    // cut sequence, then a whole one
             Pair{"\x80\x80", r + r},                  // lone continuation bytes
         }) {
        EXPECT_EQ(text::utf8_lossy(p.in), p.out) << testing::PrintToString(p.in);
        // is_utf8 must hold exactly when repair leaves the text unchanged.
        EXPECT_EQ(text::is_utf8(p.in), p.in == p.out);
    }
}

TEST(Trim, UnicodeWhiteSpace) {
    for (const Pair& p : {
             // ASCII white space and Unicode White_Space such as NEL, NBSP and U+3000 are trimmed,
             // while an invalid byte counts as content and stays.
             Pair{" \t\n\v\f\r x y \r\n", "x y"},
             Pair{"\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000x\u0085", "x"},
             Pair{"\u200Bx\uFEFF", "\u200Bx\uFEFF"},  // zero-width space and BOM are not White_Space
             Pair{"   ", ""},
             Pair{"", ""},
             Pair{" \xFF ", "\xFF"},
         }) {
        EXPECT_EQ(text::trim(p.in), p.out) << testing::PrintToString(p.in);
    }
    // The one-sided forms trim only their own end.
    EXPECT_EQ(text::trim_start(" a "), "a ");
    EXPECT_EQ(text::trim_end(" a\u3000"), " a");
}

TEST(Chars, CountAndCutInScalarValues) {
    struct Case {
        std::string s;
        std::size_t count;
        std::size_t n;
        std::string first;
    };
    for (const Case& c : {
             // count_chars counts scalar values and first_chars keeps the first n of them; an n
             // past the end returns the whole string.
             Case{"héllo", 5, 2, "hé"},
             Case{"𝄞𝄞𝄞", 3, 1, "𝄞"},
             Case{"ab", 2, 5, "ab"},
             Case{"abc", 3, 0, ""},
             Case{"a\xF0\x9F\x98"
                  "b",
                  3, 2, "a\xF0\x9F\x98"},  // an invalid subpart counts as one
             Case{"", 0, 3, ""},
         }) {
        // An invalid subpart counts as one character, so "a\xF0\x9F\x98b" counts 3: a, the cut
        // sequence, b.
        EXPECT_EQ(text::count_chars(c.s), c.count) << testing::PrintToString(c.s);
        EXPECT_EQ(text::first_chars(c.s, c.n), c.first) << testing::PrintToString(c.s);
    }
}

TEST(Chars, CutInBytesAtACharacterBoundary) {
    struct Case {
        std::string s;
        std::size_t n;
        std::string first;
    };
    for (const Case& c : {
             // first_bytes never ends inside a character. In "héllo", é takes bytes 1–2, so n=2
             // keeps only "h". In "𝄞𝄞", the second character needs bytes 4–7, so n=7 keeps one and
             // n=8 keeps both.
             Case{"héllo", 2, "h"},   // "é" takes two bytes
             Case{"héllo", 3, "hé"},  //
             Case{"𝄞𝄞", 7, "𝄞"},      // four bytes each
             Case{"𝄞𝄞", 8, "𝄞𝄞"},     //
             Case{"ab", 5, "ab"},     //
             Case{"abc", 0, ""},      //
             Case{"a\xF0\x9F\x98"
                  "b",
                  3, "a"},  // an invalid subpart is not split either
             Case{"a\xF0\x9F\x98"
                  "b",
                  4, "a\xF0\x9F\x98"},
             Case{"\xFF\xFF", 1, "\xFF"},
         }) {
        // Each lone invalid byte is its own unit, so "\xFF\xFF" can be cut after one byte.
        EXPECT_EQ(text::first_bytes(c.s, c.n), c.first) << testing::PrintToString(c.s) << " " << c.n;
    }
}

}  // namespace

TEST(ParseInt64, DecimalTextWithinRange) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // Only an optional '-' followed by ASCII digits is accepted. "-0" and leading zeros parse,
    // while '+', spaces, exponents and non-ASCII digits do not. 2^63 overflows to nullopt, but
    // -2^63 fits.
    const Case cases[] = {
        {"0", 0},
        {"-0", 0},
        {"007", 7},
        {"-7", -7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"+7", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"--7", std::nullopt},
        {"7 ", std::nullopt},
        {"1e3", std::nullopt},
        {"١", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(text::parse_int64(c.text), c.value) << c.text;
}

namespace {

// Protocol words: only ASCII letters fold, so "İ" or "ß" never match "i" or "ss".
TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    // "\xC4\xB0" (İ) never equals "i". '[' and '{' differ by the same 0x20 bit as letter case, but
    // they are not letters, so they do not fold.
    const Case cases[] = {
        {"Content-Type", "content-type", true},
        {"HTTPS://", "https://", true},
        {"", "", true},
        {"a", "", false},
        {"\xC4\xB0", "i", false},
        {"[", "{", false},
    };
    for (const auto& c : cases) EXPECT_EQ(corvane::text::equals_ignoring_case(c.a, c.b), c.equal) << c.a;
    EXPECT_TRUE(corvane::text::starts_with_ignoring_case("MailTo:x@y", "mailto:"));
    // A prefix longer than the text never matches, and the same holds for suffixes.
    EXPECT_FALSE(corvane::text::starts_with_ignoring_case("mail", "mailto:"));
    EXPECT_TRUE(corvane::text::ends_with_ignoring_case("SETUP.EXE", ".exe"));
    EXPECT_FALSE(corvane::text::ends_with_ignoring_case("exe", ".exe"));
    // Non-ASCII bytes are left alone, so é keeps its case in both directions.
    EXPECT_EQ(corvane::text::ascii_upper("patch-\xC3\xA9"), "PATCH-\xC3\xA9");
    EXPECT_EQ(corvane::text::ascii_lower("JPG-\xC3\x89"), "jpg-\xC3\x89");
}

}  // namespace
