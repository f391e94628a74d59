/*
 * Checks plain_text, which turns a Markdown body into the plain text a notification shows: markup
 * is dropped, list items become bullet lines, blocks are split by one blank line, raw HTML is
 * removed, entities are decoded, and tables and strike-through pass through as written. It also
 * checks that only the first max_markdown_bytes of a body are converted, and that this cut never
 * splits a UTF-8 character.
 */
#include "notify/markdown.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace corvane::notify {
namespace {

TEST(PlainText, KeepsTheTextAndDropsTheMarkup) {
    const std::pair<const char*, const char*> cases[] = {
        {"# Title\nParagraph text", "Title\n\nParagraph text"},
        {"Title\n===\n\ntext", "Title\n\ntext"},
        {"- one\n- two", "\u2022 one\n\u2022 two"},
        {"1. first\n2. second\n\nafter", "\u2022 first\n\u2022 second\n\nafter"},
        {"- a\n\n- b", "\u2022 a\n\n\u2022 b"},  // a loose list keeps its blank lines
        {"- a\n  - b\n- c", "\u2022 a\n\u2022 b\n\n\u2022 c"},
        {"**bold** and [link](https://x.y) `code`", "bold and link code"},
        {"<https://auto.link>", "https://auto.link"},
        {"![alt text](img.png)", "alt text"},
        {"a\n\n\n\n\nb", "a\n\nb"},
        {"> quote\n> more", "quote\nmore"},
        {"```\ncode line\n  indented\n```\ntext", "code line\n  indented\n\ntext"},
        {"a  \nb\\\nc", "a\nb\nc"},
        {"x\n\n---\n\ny", "x\n\ny"},
        {"<div>html</div>\n\ntext <b>in</b>", "text in"},
        {"&amp; &copy; &#35; \\*not emphasis\\*", "& \u00a9 # *not emphasis*"},
        {"| a | b |\n|---|---|\n| 1 | 2 |", "| a | b |\n|---|---|\n| 1 | 2 |"},  // no tables
        {"~~gone~~", "~~gone~~"},                                                // no strike-through
        {"  \n\t  ", ""},
        {"", ""},
    };
    for (const auto& [markdown, expected] : cases) {
        SCOPED_TRACE(markdown);
        EXPECT_EQ(plain_text(markdown), expected);
    }
}

// Concatenates times copies of piece into one string reserved to its final size; zero times gives
// an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Deep nesting full of emphasis made cmark take seconds (170 KB: about 4 s); only the first
// max_markdown_bytes of a body are converted.
TEST(PlainText, LongBodiesAreCutBeforeConversion) {
    // TAIL sits at byte 170,000, 160,000 and 100,000, and the test requires it gone, so the cut
    // must fall before each; matching the explicitly cut input shows conversion saw only that
    // prefix.
    const std::string hostile[] = {
        repeat("- ", 25'000) + repeat("*a", 60'000) + "TAIL",
        repeat("> ", 20'000) + repeat("*a", 60'000) + "TAIL",
        repeat("word ", 20'000) + "TAIL",
    };
    for (const auto& markdown : hostile) {
        const std::string got = plain_text(markdown);
        EXPECT_EQ(got, plain_text(markdown.substr(0, max_markdown_bytes)));
        EXPECT_EQ(got.find("TAIL"), std::string::npos);
    }
}

TEST(PlainText, TheCutKeepsWholeCharacters) {
    // Two bytes each: the limit falls between two characters, one byte later inside one.
    EXPECT_EQ(plain_text(repeat("\u00e9", max_markdown_bytes)), repeat("\u00e9", max_markdown_bytes / 2));
    // With the leading x the limit falls inside an é, which is dropped, leaving the x and
    // max_markdown_bytes / 2 - 1 of them.
    EXPECT_EQ(plain_text("x" + repeat("\u00e9", max_markdown_bytes)),
              "x" + repeat("\u00e9", max_markdown_bytes / 2 - 1));
}

}  // namespace
}  // namespace corvane::notify
