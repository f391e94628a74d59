/*
 * Turns LRC text and LRCLIB replies into timed lyric lines. parse_lrc cuts the text into LF or
 * CRLF lines and hands each one to parse_line, which peels the leading bracketed tags, turns each
 * time tag into milliseconds through tag_time, parse_number and to_ms, and adds one entry per
 * time. One byte counter is shared across all lines, so the LrcLimits caps hold for the whole
 * text. read_lyrics_reply runs the reply's "syncedLyrics" through parse_lrc with the default
 * limits.
 */
#include "media/lyrics_records.hpp"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/json/json.hpp"
#include "platform/text/text.hpp"

namespace corvane::media {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal floating-point number: optional sign, digits with an optional fraction (".5"
// and "1." included) and exponent, or inf, infinity, nan in any letter case. Parsed in
// the C locale, whatever the desktop's locale says a decimal point is.
std::optional<double> parse_number(std::string_view s) {
    std::string_view body = s;
    // The sign is skipped only for checking the shape; strtod_l is given the whole of `s`, sign
    // included.
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    if (text::equals_ignoring_case(body, "inf") || text::equals_ignoring_case(body, "infinity")) {
        return s[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (text::equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

    std::size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
    }
    // A lone "." or an empty body has no digits and is rejected.
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
        // An exponent marker needs digits after it, so "1e" and "1e+" are rejected.
        if (exp_digits == 0) return std::nullopt;
    }
    // Any trailing character, such as "12abc", rejects the whole number.
    if (i != body.size()) return std::nullopt;

    // Built once on the first call and reused by every later parse.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string text(s);
    return strtod_l(text.c_str(), nullptr, c_locale);
}

// Cut toward zero into 64 bits, the nearest limit beyond the range, 0 for NaN.
std::int64_t to_ms(double ms) {
    if (std::isnan(ms)) return 0;
    // The limit 2^63-1 rounds to 2^63 as a double, so this catches every value the cast below
    // could not hold.
    if (ms >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

// The time of a tag such as "01:04.35"; nothing for metadata tags and anything else.
std::optional<std::int64_t> tag_time(std::string_view tag) {
    auto colon = tag.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto minutes = parse_number(text::trim(tag.substr(0, colon)));
    auto seconds = parse_number(text::trim(tag.substr(colon + 1)));
    if (!minutes || !seconds) return std::nullopt;
    // "01:05.5" gives minutes 1 and seconds 65.5 in total, so (60 + 5.5) * 1000 = 65500 ms.
    return to_ms((*minutes * 60.0 + *seconds) * 1000.0);
}

// Adds the timed lines of one LRC line to `out`; false once a limit is reached.
bool parse_line(std::string_view line, const LrcLimits& limits, Lyrics& out, std::size_t& text_bytes) {
    std::vector<std::int64_t> times;
    std::string_view rest = line;
    while (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        // An unclosed '[' ends the tag scan, and the rest of the line, '[' included, becomes the
        // words.
        if (close == std::string_view::npos) break;
        // Tags past the cap are still consumed, so they never end up in the words.
        if (times.size() < limits.tags_per_line) {
            if (auto t = tag_time(rest.substr(1, close - 1))) times.push_back(*t);
        }
        rest = text::trim_start(rest.substr(close + 1));
    }
    const std::string_view words = text::trim(rest);
    for (auto t : times) {
        // The room is checked as a subtraction; text_bytes never exceeds the cap, so this cannot
        // wrap. A line with no time tag, such as "[ar:...]", adds nothing.
        if (out.size() >= limits.lines || words.size() > limits.text_bytes - text_bytes) return false;
        text_bytes += words.size();
        out.push_back(LyricLine{t, std::string(words)});
    }
    return true;
}

}  // namespace

LyricsKey lyrics_key(std::string_view artist, std::string_view title, std::int64_t seconds) {
    return LyricsKey{text::to_lower(artist), text::to_lower(title), seconds};
}

Lyrics parse_lrc(std::string_view lrc, const LrcLimits& limits) {
    Lyrics out;
    std::size_t text_bytes = 0;
    while (!lrc.empty()) {
        auto end = lrc.find('\n');
        std::string_view line = lrc.substr(0, end);
        // A last line with no newline is still read.
        lrc = end == std::string_view::npos ? std::string_view{} : lrc.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // One full cap stops the whole text, not just this line.
        if (!parse_line(line, limits, out, text_bytes)) break;
    }
    // "[00:30][00:10]x" adds 30000 and then 10000; sorting puts 10000 first.
    std::stable_sort(out.begin(), out.end(), [](const LyricLine& a, const LyricLine& b) { return a.ms < b.ms; });
    return out;
}

std::optional<Lyrics> read_lyrics_reply(std::string_view body) {
    auto reply = json::parse(body);
    if (!reply || !reply->is_object()) return std::nullopt;
    auto synced = reply->find("syncedLyrics");
    // A missing or null "syncedLyrics" (plain lyrics only) gives nothing.
    if (synced == reply->end() || !synced->is_string()) return std::nullopt;
    return parse_lrc(synced->get_ref<const std::string&>());
}

}  // namespace corvane::media
