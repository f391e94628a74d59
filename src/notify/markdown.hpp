#pragma once
// Markdown (CommonMark, no extensions) made plain for a notification body: the text of
// headings, paragraphs, list items ("• " in front), code and links stays, markers,
// addresses and HTML go, and blank lines are at most one.
#include <string>
#include <string_view>

namespace corvane::notify {

std::string plain_text(std::string_view markdown);

}  // namespace corvane::notify
