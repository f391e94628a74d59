#pragma once
// Markdown (CommonMark, no extensions) made plain for a notification body: the text of
// headings, paragraphs, list items ("• " in front), code and links stays, markers,
// addresses and HTML go, and blank lines are at most one.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::notify {

// Markdown longer than this is cut (never inside a character) before conversion. No
// notification shows that much, and cmark 0.30.2 takes time that grows with the square
// of the input on deeply nested lists or quotes full of emphasis (8 KiB: about 10 ms,
// 64 KiB: about 0.7 s). Debian 12's md4c 0.4.8 is no way out: brackets nested inside a
// paragraph that follows a link reference definition take it 40 ms at 4 KiB, 6 s at 64 KiB.
inline constexpr std::size_t max_markdown_bytes = 8 * 1024;

std::string plain_text(std::string_view markdown);

}  // namespace corvane::notify
