#include <gtest/gtest.h>

#include "platform/text/text.hpp"

namespace corvane::text {
namespace {

TEST(ToLower, FullUnicodeWhateverTheLocale) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Spotify", "spotify"},
        {"AC/DC", "ac/dc"},
        {"T.N.T.", "t.n.t."},
        {"ÄÖÜ ÉÈ", "äöü éè"},
        {"İstanbul", "i\u0307stanbul"},
        {"ΟΔΟΣ", "οδος"},            // final sigma at the end of the word
        {"ΣΑΣ ΟΔΟΣ.", "σας οδος."},  // not at the start; final before punctuation
        {"Σ", "σ"},                  // a lone sigma is no word end
        {"ΑΣ'Α", "ασ'α"},            // an apostrophe inside the word is skipped
        {"ДЖАЗ", "джаз"},
        {"\xff"
         "AB",
         "\xff"
         "ab"},  // invalid bytes pass through
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(to_lower(in), want) << in;
}

}  // namespace
}  // namespace corvane::text
