// What hostile inputs from outside cost, with the bounds and without them:
//  - synced lyrics: an LRC line of 20,000 time tags and 100,000 characters (200 KB), and
//    the 101 KB variant (10,000 tags, 51,000 characters); "unbounded" reads it with limits
//    out of reach, as the parser did before it had limits;
//  - Markdown: a message of 25,000 list markers and 60,000 emphasis openers (170 KB), parsed by
//    cmark whole as before, and converted by plain_text now (cut to max_markdown_bytes);
//  - the slowest Markdown found under the limit: nested lists or quotes full of emphasis.
#include <cmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "media/lyrics.hpp"
#include "notify/markdown.hpp"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The median of `rounds` runs, in milliseconds.
double median_ms(int rounds, const std::function<void()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The heap a lyrics result holds.
std::size_t bytes_of(const media::Lyrics& lines) {
    std::size_t bytes = lines.capacity() * sizeof(media::LyricLine);
    for (const auto& line : lines) bytes += line.text.capacity() + 1;
    return bytes;
}

void lyrics_line(std::size_t tags, std::size_t chars, bool with_unbounded) {
    const std::string lrc = repeat("[0:1]", tags) + std::string(chars, 'x');
    const media::LrcLimits unbounded{std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max(),
                                     std::numeric_limits<std::size_t>::max()};
    for (bool bounded : {true, false}) {
        if (!bounded && !with_unbounded) continue;
        media::Lyrics got;
        const double ms =
            median_ms(bounded ? 5 : 1, [&] { got = media::parse_lrc(lrc, bounded ? media::LrcLimits{} : unbounded); });
        std::printf("lyrics: %zu tags, %zu chars (%zu KB), %-9s: %8.1f ms, %6zu lines, %8.1f MB held\n", tags, chars,
                    lrc.size() / 1000, bounded ? "bounded" : "unbounded", ms, got.size(), bytes_of(got) / 1e6);
    }
}

}  // namespace

int main() {
    lyrics_line(20'000, 100'000, false);
    lyrics_line(10'000, 51'000, true);

    const std::string message = repeat("- ", 25'000) + repeat("*a", 60'000);
    const double whole =
        median_ms(1, [&] { cmark_node_free(cmark_parse_document(message.data(), message.size(), CMARK_OPT_DEFAULT)); });
    const double cut = median_ms(5, [&] { (void)notify::plain_text(message); });
    std::printf("markdown: %zu KB of list markers and emphasis: cmark on all of it %.1f ms, plain_text %.2f ms\n",
                message.size() / 1000, whole, cut);

    // The slowest families found: nesting depth times emphasis delimiters, about half of
    // the bytes each.
    const std::size_t limit = notify::max_markdown_bytes;
    double worst = 0;
    std::string worst_name;
    for (std::string_view nest : {"- ", "* ", "> ", "1. ", "> - "}) {
        for (std::string_view emphasis : {"*a", "a*", "**a", "*a*"}) {
            for (double share : {0.3, 0.4, 0.5, 0.6}) {
                std::string markdown = repeat(nest, static_cast<std::size_t>(limit * share) / nest.size());
                markdown += repeat(emphasis, (limit - markdown.size()) / emphasis.size());
                const double ms = median_ms(5, [&] { (void)notify::plain_text(markdown); });
                if (ms > worst) {
                    worst = ms;
                    worst_name = std::string(nest) + "x" + std::to_string(static_cast<int>(share * 100)) + "% then " +
                                 std::string(emphasis);
                }
            }
        }
    }
    std::printf("markdown: slowest under the limit of %zu bytes: %.2f ms (\"%s\")\n", limit, worst, worst_name.c_str());
    return 0;
}
