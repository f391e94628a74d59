/*
 * Checks the LRC parser, its limits and the helpers around a lyrics lookup: cache key, query URL,
 * reply reading and User-Agent. Table tests pair each input with the exact lines expected, sorted
 * by time with ties in input order. Separate tests feed oversized inputs to show that the tag,
 * line and text caps bound the output.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "media/lyrics.hpp"
#include "platform/json/json.hpp"

namespace corvane::media {
namespace {

// Times are minutes:seconds, with seconds parsed as a decimal and cut toward zero. Thus 64.35 s
// and 1.005 s land just under 64,350 and 1,005 ms and give 64349 and 1004. Non-time tags are
// skipped, and one text repeats under every time tag in front of it. An unclosed bracket after a
// tag becomes text. Infinities clamp to the int64 bounds, NaN gives 0, and signs and exponents are
// accepted: 1e1 s is 10,000 ms.
TEST(ParseLrc, Cases) {
    struct Case {
        const char* what;
        std::string_view lrc;
        Lyrics want;
    };
    const Case cases[] = {
        {"one line", "[00:12.34]Hello", {{12340, "Hello"}}},
        {"cut toward zero", "[01:04.35]Hi", {{64349, "Hi"}}},
        {"three decimals", "[00:01.005]x", {{1004, "x"}}},
        {"several tags", "[00:01.00][00:05.00] Hello ", {{1000, "Hello"}, {5000, "Hello"}}},
        {"blank between tags", "[00:01] [00:02]x", {{1000, "x"}, {2000, "x"}}},
        {"empty text", "[00:07.00]", {{7000, ""}}},
        {"metadata", "[ar:Someone]\n[ti:Song]\n[offset:+200]\n[length: 03:20]", {}},
        {"not a tag", "Hello [00:01.00]", {}},
        {"no closing bracket", "[00:01.00 Hello", {}},
        {"three parts", "[00:12:34]x", {}},
        {"metadata then time", "[ar:x][00:03.00]y", {{3000, "y"}}},
        {"time then unclosed", "[00:03.00][oops", {{3000, "[oops"}}},
        {"unsorted", "[00:02.00]two\n[00:01.00]one", {{1000, "one"}, {2000, "two"}}},
        {"equal times keep order", "[00:01.00]a\n[00:01.00]b\n[00:00.50]c", {{500, "c"}, {1000, "a"}, {1000, "b"}}},
        {"CRLF and blank lines", "[00:01.00]a\r\n\r\n[00:02.00]b\r\n", {{1000, "a"}, {2000, "b"}}},
        {"blanks inside the tag", "[ 00 : 09.5 ]x", {{9500, "x"}}},
        {"lone fraction and bare point", "[0:.5]a\n[1.:0]b", {{500, "a"}, {60000, "b"}}},
        {"sign and exponent", "[+0:1e1]a\n[-0:1.5E+0]b", {{1500, "b"}, {10000, "a"}}},
        {"words",
         "[inf:0]a\n[0:NaN]b\n[-Infinity:0]c",
         {{std::numeric_limits<std::int64_t>::min(), "c"}, {0, "b"}, {std::numeric_limits<std::int64_t>::max(), "a"}}},
        {"not numbers", "[0x1:0]a\n[1e:0]b\n[.:0]c\n[:5]d\n[1:]e\n[1,5:0]f", {}},
        {"text trimmed, inner kept", "[00:01]  a  b  ", {{1000, "a  b"}}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_lrc(c.lrc), c.want) << c.what;
}

// A line keeps at most tags_per_line time tags, and only time tags count toward that. Reading
// stops when the line cap fills: 3 entries cover a's two and b, and c is never read. With
// text_bytes 5, ab and cd use 4 bytes, so ef would pass the cap and reading stops there. Empty
// texts use no bytes, so they fit even a cap of 0.
TEST(ParseLrc, LimitsCutTagsLinesAndText) {
    struct Case {
        const char* what;
        LrcLimits limits;
        std::string_view lrc;
        Lyrics want;
    };
    const Case cases[] = {
        {"tags past the cap skipped",
         {.tags_per_line = 2},
         "[0:1][0:2][0:3]a\n[0:4]b",
         {{1000, "a"}, {2000, "a"}, {4000, "b"}}},
        {"only time tags count", {.tags_per_line = 2}, "[ar:x][0:1][0:2][0:3]a", {{1000, "a"}, {2000, "a"}}},
        {"reading stops at the line cap",
         {.lines = 3},
         "[0:9][0:8]a\n[0:1]b\n[0:2]c\n[0:0]d",
         {{1000, "b"}, {8000, "a"}, {9000, "a"}}},
        {"reading stops at the text cap",
         {.text_bytes = 5},
         "[0:3]ab\n[0:2]cd\n[0:1]ef\n[0:0]",
         {{2000, "cd"}, {3000, "ab"}}},
        {"empty texts cost no text", {.text_bytes = 0}, "[0:2]\n[0:1]\n[0:3]x", {{1000, ""}, {2000, ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_lrc(c.lrc, c.limits), c.want) << c.what;
}

// A real song, long and with a chorus tagged eight times, is far below every limit.
TEST(ParseLrc, RealSongsAreNotCut) {
    // Line i sits at minute i/60 and second i%60, with .50 added on odd i; for example, i = 61 is
    // 01:01.50, or 61,500 ms.
    std::string lrc = "[ar:Someone]\n[ti:Long song]\n";
    Lyrics want;
    for (int i = 0; i < 400; ++i) {
        const std::string text = "LyricLine " + std::to_string(i) + std::string(60, 'x');
        lrc += fmt::format("[{:02}:{:02}.{}0]{}\n", i / 60, i % 60, i % 2 * 5, text);
        want.push_back({(i / 60) * 60000 + (i % 60) * 1000 + i % 2 * 500, text});
    }
    std::string chorus;
    // Eight tags from 10:30.50 to 17:30.50 share one text; sorting the expected list stably puts
    // each among the numbered lines.
    for (int k = 0; k < 8; ++k) chorus += fmt::format("[{:02}:30.50]", 10 + k);
    lrc += chorus + "Chorus";
    for (int k = 0; k < 8; ++k) want.push_back({(10 + k) * 60000 + 30500, "Chorus"});
    std::stable_sort(want.begin(), want.end(), [](const LyricLine& a, const LyricLine& b) { return a.ms < b.ms; });
    EXPECT_EQ(parse_lrc(lrc), want);
}

// One line of 20,000 time tags and 100,000 characters of text used to be copied once per
// tag (2 GB); now its cost is bounded by the limits, whatever the number of tags.
TEST(ParseLrc, ManyTagsOnALongLineAreBounded) {
    std::string lrc;
    for (int i = 0; i < 20'000; ++i) lrc += "[00:01.00]";
    const std::string text(100'000, 'x');
    lrc += text;

    const LrcLimits limits;
    const Lyrics got = parse_lrc(lrc);
    // Each of the 20,000 entries charges the whole 100,000-byte text against text_bytes, so the
    // integer quotient is the number of entries kept.
    ASSERT_EQ(got.size(), limits.text_bytes / text.size());
    for (const auto& line : got) EXPECT_EQ(line, (LyricLine{1000, text}));

    // Going through a JSON reply gives exactly the same bounded result as parsing the LRC text
    // directly.
    const auto reply = read_lyrics_reply(json::compact(json::Json{{"syncedLyrics", lrc}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, got);
}

// Many short timed lines stop at the line cap.
TEST(ParseLrc, ManyLinesAreBounded) {
    std::string lrc;
    // Two tags per line: the result equals the line cap exactly, so each tag's entry counts as one
    // line.
    for (int i = 0; i < 50'000; ++i) lrc += "[0:1][0:2]x\n";
    const Lyrics got = parse_lrc(lrc);
    EXPECT_EQ(got.size(), LrcLimits{}.lines);
}

// The key holds the lower-cased artist and title and the duration as separate fields, so any
// change in the seconds makes a different key.
TEST(LyricsKey, LowerCasedTripleNotJoinedText) {
    EXPECT_EQ(lyrics_key("AC/DC", "T.N.T.", 214), (LyricsKey{"ac/dc", "t.n.t.", 214}));
    // A "|" inside a name cannot make two tracks share an entry.
    EXPECT_NE(lyrics_key("a|b", "c", 1), lyrics_key("a", "b|c", 1));
    EXPECT_NE(lyrics_key("A", "B", 214), lyrics_key("A", "B", 215));
}

// Parameters always come in the order artist, track, album, duration, and an empty album is still
// sent. Slash, space, ampersand and equals are percent-encoded, and non-ASCII letters as their
// UTF-8 bytes.
TEST(LookupUrl, QueryInOrderPercentEncoded) {
    EXPECT_EQ(lyrics_lookup_url("https://lrclib.net", "AC/DC", "T.N.T.", "", 214),
              "https://lrclib.net/api/get?artist_name=AC%2FDC&track_name=T.N.T.&album_name=&duration=214");
    EXPECT_EQ(lyrics_lookup_url("http://127.0.0.1:1", "Sigur Rós", "a b&c=d", "Ágætis byrjun", 0),
              "http://127.0.0.1:1/api/get?artist_name=Sigur%20R%C3%B3s&track_name=a%20b%26c%3Dd"
              "&album_name=%C3%81g%C3%A6tis%20byrjun&duration=0");
}

// Only a string syncedLyrics counts; null, missing, wrong type, a duplicate key or a body that is
// not an object all give no answer. A string without timed lines is an empty answer, not a missing
// one.
TEST(ReadReply, OnlySyncedLyricsCounts) {
    struct Case {
        const char* what;
        std::string_view body;
        std::optional<Lyrics> want;
    };
    const Case cases[] = {
        {"synced", R"({"id":1,"plainLyrics":"x","syncedLyrics":"[00:01.00]a"})", Lyrics{{1000, "a"}}},
        {"no timed lines", R"({"syncedLyrics":"just words"})", Lyrics{}},
        {"null", R"({"syncedLyrics":null,"plainLyrics":"x"})", std::nullopt},
        {"missing", R"({"plainLyrics":"x"})", std::nullopt},
        {"number", R"({"syncedLyrics":5})", std::nullopt},
        {"twice", R"({"syncedLyrics":"[00:01]a","syncedLyrics":"[00:02]b"})", std::nullopt},
        {"not json", "<html>", std::nullopt},
        {"not an object", R"(["[00:01]a"])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_lyrics_reply(c.body), c.want) << c.what;
}

TEST(UserAgent, NamesTheProductAndItsSite) {
    EXPECT_EQ(lyrics_user_agent(), "Corvane Desktop (https://corvane.space)");
}

}  // namespace
}  // namespace corvane::media
