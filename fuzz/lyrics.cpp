// LRC text and the lyrics service's reply: the lines come sorted, trimmed, one line of
// text each, within the limits; a reply carries the same lines as its LRC text.
#include "check.hpp"
#include "media/lyrics_records.hpp"
#include "platform/json/json.hpp"
#include "platform/text/text.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    // Small limits, so that the fuzzer reaches them.
    const media::LrcLimits limits{.tags_per_line = 3, .lines = 20, .text_bytes = 64};
    for (const auto& lines : {media::parse_lrc(input), media::parse_lrc(input, limits)}) {
        std::size_t text_bytes = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            fuzz::check(i == 0 || lines[i - 1].ms <= lines[i].ms, "sorted by time");
            fuzz::check(lines[i].text.find('\n') == std::string::npos, "one line of text");
            fuzz::check(text::trim(lines[i].text) == lines[i].text, "text trimmed");
            text_bytes += lines[i].text.size();
        }
        fuzz::check(lines.size() <= media::LrcLimits{}.lines, "at most the line cap");
        fuzz::check(text_bytes <= media::LrcLimits{}.text_bytes, "at most the text cap");
    }
    const auto small = media::parse_lrc(input, limits);
    std::size_t small_bytes = 0;
    for (const auto& line : small) small_bytes += line.text.size();
    fuzz::check(small.size() <= limits.lines && small_bytes <= limits.text_bytes, "small limits hold");

    (void)media::read_lyrics_reply(input);
    if (text::is_utf8(input)) {
        const auto reply = media::read_lyrics_reply(json::compact(json::Json{{"syncedLyrics", input}}));
        fuzz::check(reply && *reply == media::parse_lrc(input), "a reply carries its LRC text's lines");
    }
    return 0;
}
