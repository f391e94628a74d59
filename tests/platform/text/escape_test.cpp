#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/text/escape.hpp"

namespace corvane::text {
namespace {

TEST(EscapeHidden, ShowsWhatDoesNotShowAsItself) {
    const std::pair<const char*, const char*> cases[] = {
        {"ls -la ~/Documents", "ls -la ~/Documents"},
        {"echo hi\nrm -rf ~", "echo hi\\nrm -rf ~"},
        {"a\r\tb", "a\\r\\tb"},
        {"grep 'a\\.b' C:\\x", "grep 'a\\.b' C:\\x"},  // a backslash stays itself
        {"printf 'a\\n'", "printf 'a\\\\n'"},          // ...unless it reads as an escape
        {"a\\\\b", "a\\\\\\\\b"},
        {"echo \\x\nls", "echo \\\\x\\nls"},                 // with anything escaped, every one
        {"echo \x1b[2K\x07", "echo \\u{001B}[2K\\u{0007}"},  // escape sequences, bell
        {"echo \xc2\x85x", "echo \\u{0085}x"},               // C1 next line
        {"ls \xe2\x80\xae"
         "fdp.exe",
         "ls \\u{202E}fdp.exe"},  // right-to-left override
        {"a\xe2\x81\xa6"
         "b\xe2\x81\xa9",
         "a\\u{2066}b\\u{2069}"},                   // bidirectional isolates
        {"rm\xe2\x80\x8b -rf", "rm\\u{200B} -rf"},  // zero-width space
        {"ls\xc2\xa0-la", "ls\\u{00A0}-la"},        // no-break space
        {"a\xe2\x80\xa8"
         "b",
         "a\\u{2028}b"},                         // line separator
        {"\xef\xbb\xbfx", "\\u{FEFF}x"},         // byte-order mark
        {"x\xe3\x85\xa4y", "x\\u{3164}y"},       // Hangul filler
        {"x\xf3\xa0\x80\x81y", "x\\u{E0001}y"},  // language tag
        {"x\xee\x80\x80y", "x\\u{E000}y"},       // private use
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(escape_hidden(in), out) << in;
    EXPECT_EQ(escape_hidden(std::string("a\0b", 3)), "a\\u{0000}b");
}

// A typed escape never looks like the character it names: different texts show
// differently, over every text of up to five characters from a telling alphabet.
TEST(EscapeHidden, DifferentTextsNeverLookTheSame) {
    EXPECT_NE(escape_hidden("a\\nb"), escape_hidden("a\nb"));
    EXPECT_NE(escape_hidden("\\u{202E}"), escape_hidden("\u202E"));
    const std::string alphabet[] = {"\\", "n", "u", "x", "\n", "\t", "\u202E"};
    std::map<std::string, std::string> shown;
    std::vector<std::string> texts{""};
    for (std::size_t start = 0, length = 0; length < 5; ++length) {
        const std::size_t stop = texts.size();
        for (std::size_t i = start; i < stop; ++i)
            for (const auto& piece : alphabet) texts.push_back(texts[i] + piece);
        start = stop;
    }
    for (const auto& text : texts) {
        auto [it, fresh] = shown.emplace(escape_hidden(text), text);
        EXPECT_TRUE(fresh) << "\"" << text << "\" and \"" << it->second << "\" both show as " << it->first;
    }
}

}  // namespace
}  // namespace corvane::text
