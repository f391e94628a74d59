#include <gtest/gtest.h>

#include "media/lyrics.hpp"
#include "support/fake_service.hpp"

namespace corvane::media {
namespace {

using test::FakeService;
using test::Reply;

// The cache lives for the whole process: every test asks for tracks of its own.
class Fetch : public ::testing::Test {
protected:
    std::optional<Lyrics> get(std::string artist, std::string title, std::string album, std::int64_t seconds) {
        return runtime::block_on(fetch_lyrics(artist, title, album, seconds, svc.url()));
    }
    FakeService svc;
};

TEST_F(Fetch, AsksLrclibOnceAndCachesTheAnswer) {
    svc.on("GET", "/api/get", Reply{.body = R"({"id":7,"syncedLyrics":"[00:02.00]two\n[00:01.00]one"})"});
    auto got = get("AC/DC", "T.N.T.", "High Voltage", 214);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (Lyrics{{1000, "one"}, {2000, "two"}}));

    ASSERT_EQ(svc.request_count(), 1u);
    auto r = svc.requests()[0];
    EXPECT_EQ(r.query, "artist_name=AC%2FDC&track_name=T.N.T.&album_name=High%20Voltage&duration=214");
    EXPECT_EQ(r.header("User-Agent"), "Corvane Desktop (https://corvane.space)");
    EXPECT_FALSE(r.has_header("Authorization"));

    // The album is not part of the key; the letter case of artist and title neither.
    EXPECT_EQ(get("ac/dc", "t.n.t.", "Other Album", 214), got);
    EXPECT_EQ(svc.request_count(), 1u);
    // One second longer is another track.
    EXPECT_EQ(get("AC/DC", "T.N.T.", "", 215), got);
    EXPECT_EQ(svc.request_count(), 2u);
}

TEST_F(Fetch, FailuresAreNotCached) {
    svc.once("GET", "/api/get", Reply{.status = 404, .body = R"({"message":"not found"})"});
    svc.once("GET", "/api/get", Reply{.body = R"({"syncedLyrics":null,"plainLyrics":"words"})"});
    svc.once("GET", "/api/get", Reply{.body = "not json"});
    svc.once("GET", "/api/get", Reply{.body = R"({"syncedLyrics":"no timestamps here"})"});
    EXPECT_EQ(get("Nobody", "Unknown", "", 100), std::nullopt);
    EXPECT_EQ(get("Nobody", "Unknown", "", 100), std::nullopt);
    EXPECT_EQ(get("Nobody", "Unknown", "", 100), std::nullopt);
    // Lyrics without timed lines are an answer like any other, and cached.
    EXPECT_EQ(get("Nobody", "Unknown", "", 100), Lyrics{});
    EXPECT_EQ(get("Nobody", "Unknown", "", 100), Lyrics{});
    EXPECT_EQ(svc.request_count(), 4u);
}

// A reply past the cap is not read at all; the lookup fails and asks again next time.
TEST_F(Fetch, RepliesPastTheCapGiveNoLyrics) {
    const std::string filler(max_lyrics_reply_bytes, 'x');
    const std::string body = R"({"syncedLyrics":"[00:01.00]a","plainLyrics":")" + filler + R"("})";
    svc.once("GET", "/api/get", Reply{.body = body});
    svc.once("GET", "/api/get", Reply{.body = R"({"syncedLyrics":"[00:01.00]a"})"});
    EXPECT_EQ(get("Big", "Reply", "", 60), std::nullopt);
    EXPECT_EQ(get("Big", "Reply", "", 60), (Lyrics{{1000, "a"}}));
    EXPECT_EQ(svc.request_count(), 2u);
}

TEST(FetchOffline, NoServiceNoLyrics) {
    std::string gone;
    {
        FakeService svc;
        gone = svc.url();
    }
    EXPECT_EQ(runtime::block_on(fetch_lyrics("Someone", "Offline", "", 1, gone)), std::nullopt);
}

}  // namespace
}  // namespace corvane::media
