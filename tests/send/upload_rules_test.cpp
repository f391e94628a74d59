// The upload's file body against real files, and the service's part size and resume
// offset as tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "send/upload_rules.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace corvane;
using corvane::json::Json;

// Returns the descriptor in a shared pointer to const because file_body takes it shared, so two
// bodies can read one open file, as ANewStreamStartsTheRangeAgain needs. A failed open is recorded
// as a test failure here.
std::shared_ptr<const fs::Fd> open_shared(const std::filesystem::path& p) {
    auto fd = fs::open_for_reading(p);
    EXPECT_TRUE(fd.ok());
    return std::make_shared<const fs::Fd>(std::move(*fd));
}

// Drains a body the way the HTTP client does, `max` bytes at a time.
Result<std::string> drain(net::BodySource& body, std::size_t max) {
    std::string out;
    std::vector<char> buf(max);
    // A read of zero bytes is the body's end. The first error ends the drain with that error's
    // text, and what was read before it is dropped.
    for (;;) {
        auto n = body.read(buf.data(), buf.size());
        if (!n) return error(n.error());
        if (*n == 0) return out;
        out.append(buf.data(), *n);
    }
}

class FileBody : public testing::Test {
protected:
    void SetUp() override {
        // 600000 bytes of a repeating alphabet, more than two 256 KiB chunks. Neighbouring bytes
        // differ, so a range taken from a shifted offset fails the comparison.
        for (int i = 0; i < 600000; ++i) data.push_back(static_cast<char>('a' + i % 26));
        std::ofstream(path, std::ios::binary) << data;
    }
    test::TempHome home;
    std::filesystem::path path = home.root() / "data.bin";
    std::string data;
};

TEST_F(FileBody, SendsItsRangeInChunksOfAtMost256KiBWithProgress) {
    std::vector<std::uint64_t> progress;
    auto body = send::file_body(open_shared(path), 1000, 500000, [&](std::uint64_t d) { progress.push_back(d); });
    // Each read offers 1 MiB, so the 262144-byte cap seen in the progress steps comes from the
    // body, not from the caller.
    auto sent = drain(*body, 1 << 20);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(*sent, data.substr(1000, 500000));
    // 262144 + 237856 bytes: done counts from the range's start.
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{1000 + 262144, 501000}));
}

TEST_F(FileBody, ANewStreamStartsTheRangeAgain) {
    auto file = open_shared(path);
    auto first = send::file_body(file, 10, 100, {});
    char buf[30];
    ASSERT_EQ(*first->read(buf, sizeof buf), 30u);
    // The first body has already taken 30 bytes through the same descriptor, yet the second still
    // yields bytes 10 to 110, so the body does not depend on the descriptor's shared file
    // position.
    auto again = send::file_body(file, 10, 100, {});
    auto sent = drain(*again, 64);
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(*sent, data.substr(10, 100));
}

TEST_F(FileBody, AFileThatShrankFailsInsteadOfEndingShort) {
    auto body = send::file_body(open_shared(path), 0, data.size(), {});
    // The body promised 600000 bytes, but the file now ends at 300000. Reaching that end early
    // must be an error rather than a zero-byte end, or the upload would be sent short.
    std::filesystem::resize_file(path, 300000);
    auto sent = drain(*body, 65536);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "the file got shorter while it was being sent");
}

TEST_F(FileBody, AReadErrorFails) {
    // A directory opens for reading, but reading it fails, and the text after the colon is the
    // system's error text.
    auto body = send::file_body(open_shared(home.root()), 0, 10, {});
    auto sent = drain(*body, 64);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "the file could not be read: Is a directory");
}

TEST_F(FileBody, AnEmptyRangeEndsAtOnce) {
    // A zero-length range returns 0 on the first read.
    auto body = send::file_body(open_shared(path), 0, 0, {});
    auto sent = drain(*body, 64);
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(*sent, "");
}

TEST(PartSize, ClampedOrDefault) {
    struct Case {
        const char* reply;
        std::uint64_t part;
    };
    // Integers below 1048576 rise to it, and integers above 94371840 fall to it, even at the
    // largest uint64. Negatives, fractions, strings, null, a missing key or a reply that is not an
    // object give 33554432.
    const Case cases[] = {
        {R"({"part_size":0})", 1048576},
        {R"({"part_size":1048575})", 1048576},
        {R"({"part_size":5242880})", 5242880},
        {R"({"part_size":94371840})", 94371840},
        {R"({"part_size":94371841})", 94371840},
        {R"({"part_size":18446744073709551615})", 94371840},
        {R"({"part_size":-1})", 33554432},
        {R"({"part_size":2.5})", 33554432},
        {R"({"part_size":"5242880"})", 33554432},
        {R"({"part_size":null})", 33554432},
        {R"({})", 33554432},
        {R"([1])", 33554432},
    };
    for (const auto& c : cases) EXPECT_EQ(send::part_size_of(Json::parse(c.reply)), c.part) << c.reply;
}

TEST(ReceivedOf, WithinTheFile) {
    struct Case {
        Json body;
        std::optional<std::uint64_t> at;
    };
    // With a file of 1000 bytes, only a non-negative integer from 0 to 1000 inclusive is an
    // offset. 1001, -1, 10.0, "10", a missing key and null all give none.
    const Case cases[] = {
        {Json::parse(R"({"received":0})"), 0},
        {Json::parse(R"({"received":500})"), 500},
        {Json::parse(R"({"received":1000})"), 1000},
        {Json::parse(R"({"received":1001})"), std::nullopt},
        {Json::parse(R"({"received":-1})"), std::nullopt},
        {Json::parse(R"({"received":10.0})"), std::nullopt},
        {Json::parse(R"({"received":"10"})"), std::nullopt},
        {Json::parse(R"({})"), std::nullopt},
        {Json(nullptr), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(send::received_of(c.body, 1000), c.at) << c.body.dump();
}

}  // namespace
