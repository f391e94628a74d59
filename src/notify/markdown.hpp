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
// 64 KiB: about 0.7 s).
inline constexpr std::size_t max_markdown_bytes = 8 * 1024;

std::string plain_text(std::string_view markdown);

}  // namespace corvane::notify
