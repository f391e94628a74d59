// Markdown made plain: trimmed, at most one blank line in a row, valid UTF-8 from valid
// UTF-8, and only the first max_markdown_bytes of the input count.
#include "notify/markdown.hpp"
#include "check.hpp"
#include "platform/text/text.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    const std::string out = notify::plain_text(input);
    fuzz::check(text::trim(out) == out, "the text is trimmed");
    fuzz::check(out.find("\n\n\n") == std::string::npos, "at most one blank line in a row");
    if (text::is_utf8(input)) fuzz::check(text::is_utf8(out), "valid UTF-8 stays valid");
    if (input.size() > notify::max_markdown_bytes) {
        fuzz::check(out == notify::plain_text(text::first_bytes(input, notify::max_markdown_bytes)),
                    "only the first max_markdown_bytes count");
    }
    return 0;
}
