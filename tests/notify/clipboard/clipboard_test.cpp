// The process-wide clipboard against a real X server (Xvfb) with xclip as the other
// program: what we copy, xclip reads; what xclip holds, we read; large texts go in INCR
// pieces both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "notify/clipboard.hpp"
#include "support/xvfb.hpp"

namespace corvane::notify {
namespace {

const std::string kEmpty =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";

// Runs a shell command, feeding it `input` when given, and returns its standard output.
std::string run(const std::string& command, const std::string* input = nullptr) {
    std::string out;
    if (input) {
        FILE* p = popen((command + " >/dev/null 2>&1").c_str(), "w");
        EXPECT_NE(p, nullptr);
        std::fwrite(input->data(), 1, input->size(), p);
        EXPECT_EQ(pclose(p), 0) << command;
        return out;
    }
    FILE* p = popen(command.c_str(), "r");
    EXPECT_NE(p, nullptr);
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << command;
    return out;
}

// xclip puts `text` on the clipboard and keeps serving it in the background. It takes
// the selection only after it has gone to the background, so wait until the selection's
// targets are xclip's (ours include TIMESTAMP, xclip's do not).
void xclip_copies(const std::string& text, const std::string& type = "UTF8_STRING") {
    run("xclip -selection clipboard -t " + type + " -i", &text);
    for (int i = 0; i < 500; ++i) {
        FILE* p = popen("xclip -selection clipboard -o -t TARGETS 2>/dev/null", "r");
        std::string targets;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) targets.append(buf, n);
        pclose(p);
        if (targets.find(type) != std::string::npos && targets.find("TIMESTAMP") == std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "xclip never took the clipboard";
}

std::string xclip_reads() { return run("xclip -selection clipboard -o"); }

std::string big_text(std::size_t size) {
    std::string s;
    s.reserve(size);
    for (std::size_t i = 0; s.size() < size; ++i) s += "line " + std::to_string(i) + " ÄÖÜ ✓\n";
    return s;
}

TEST(Clipboard, AnotherProgramReadsWhatWeCopied) {
    test::Xvfb x;
    ASSERT_TRUE(copy_text("héllo wörld ✓"));
    EXPECT_EQ(xclip_reads(), "héllo wörld ✓");
    // The handle stays; a second copy replaces the first.
    ASSERT_TRUE(copy_text("second"));
    EXPECT_EQ(xclip_reads(), "second");
}

TEST(Clipboard, ReadsWhatAnotherProgramCopied) {
    test::Xvfb x;
    xclip_copies("from xclip ✓");
    auto text = read_clipboard();
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "from xclip ✓");
}

TEST(Clipboard, AnotherProgramTakingTheClipboardWins) {
    test::Xvfb x;
    ASSERT_TRUE(copy_text("ours"));
    xclip_copies("theirs");
    auto text = read_clipboard();
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "theirs");
    ASSERT_TRUE(copy_text("ours again"));
    EXPECT_EQ(xclip_reads(), "ours again");
}

TEST(Clipboard, LargeTextsTravelInPieces) {
    test::Xvfb x;
    const std::string ours = big_text(3 << 20);
    ASSERT_TRUE(copy_text(ours));
    // (Compared with == so that a failure does not try to print a diff of megabytes.)
    EXPECT_TRUE(xclip_reads() == ours);
    auto back = read_clipboard();
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == ours);

    const std::string theirs = big_text(5 << 20);
    xclip_copies(theirs);
    auto read = read_clipboard();
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->size(), theirs.size());
    EXPECT_TRUE(*read == theirs);
}

TEST(Clipboard, EmptyClipboardAndOtherFormatsHaveNoText) {
    test::Xvfb x;
    auto empty = read_clipboard();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), kEmpty);

    xclip_copies("\x89PNG not really", "image/png");
    auto image = read_clipboard();
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), kEmpty);
}

TEST(Clipboard, TextThatIsNotUtf8CannotBeConverted) {
    test::Xvfb x;
    xclip_copies("caf\xe9 \xff");
    auto text = read_clipboard();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(),
              "The image or the text that was about the be transferred to/from the clipboard could not be converted "
              "to the appropriate format.");
}

TEST(Clipboard, WithoutADisplayTheNextCallTriesAgain) {
    unsetenv("DISPLAY");
    auto failed = copy_text("nowhere");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("Unknown error while interacting with the clipboard: ", 0), 0u) << failed.error();

    test::Xvfb x;
    ASSERT_TRUE(copy_text("somewhere"));
    EXPECT_EQ(xclip_reads(), "somewhere");
}

TEST(Clipboard, UsableFromManyThreadsAtOnce) {
    test::Xvfb x;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i) {
                EXPECT_TRUE(copy_text("thread " + std::to_string(t)));
                auto r = read_clipboard();
                EXPECT_TRUE(r && r->rfind("thread ", 0) == 0);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(xclip_reads().rfind("thread ", 0), 0u);
}

}  // namespace
}  // namespace corvane::notify
