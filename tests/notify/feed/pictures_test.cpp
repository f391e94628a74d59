// Notification pictures downloaded over TLS from a fake service with a test CA.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "notify/present.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"

namespace corvane::notify {
namespace {

using namespace std::chrono_literals;
using test::FakeService;
using test::Reply;
namespace fs = std::filesystem;

// The download size cap these tests probe, 5 × 1024 × 1024 bytes; a body of exactly this many
// bytes must be kept and one byte more refused, whether it comes as one body or in chunks.
constexpr std::size_t cap = 5'242'880;

// Builds exactly size bytes that start with the PNG signature and are padded with 'x', so the
// length is exact and the leading bytes mark the data as PNG; a size under 8 would cut the
// signature short.
std::string png(std::size_t size) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes.resize(size, 'x');
    return bytes;
}

// Reads in binary mode so the bytes compared against png() come back untranslated.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own temporary home and a TLS-enabled service; download runs download_image to
// completion through runtime::block_on and yields the stored file's path, or nullopt when the
// picture is refused.
class Pictures : public ::testing::Test {
protected:
    std::optional<std::string> download(const std::string& url, ImageTimes limits = {}) {
        return runtime::block_on(download_image(url, limits));
    }
    // Stored pictures land in run/corvane-notifications under the temporary home, which the first
    // test checks.
    fs::path folder() const { return home.root() / "run" / "corvane-notifications"; }

    test::TempHome home;
    FakeService tls{{.tls = true}};
};

TEST_F(Pictures, StoresAnImageFetchedOverHttps) {
    // The reply claims text/plain, yet the file is kept as PNG, so the kind comes from the leading
    // bytes and not from the header; the name ends in the byte count and that extension.
    tls.on("GET", "/icon", Reply{.body = png(100), .content_type = "text/plain"});
    auto path = download(tls.url("/icon"));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(fs::path(*path).parent_path(), folder());
    EXPECT_TRUE(fs::path(*path).filename().string().ends_with("-100.png"));
    EXPECT_EQ(read_file(*path), png(100));
    // The folder is created for its owner only: the owner's read, write and execute bits set, no
    // group or other bits.
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Pictures, AcceptsExactlyTheSizeCap) {
    tls.on("GET", "/exact", Reply{.body = png(cap)});
    tls.on("GET", "/over", Reply{.body = png(cap + 1)});
    // These chunks total cap + 1 bytes; the next reply sends cap / 2 and then cap - cap / 2 bytes,
    // 2,621,440 + 2,621,440 = cap, which must still pass.
    tls.on("GET", "/over-unannounced", Reply{.chunks = {png(cap), "y"}});
    tls.on("GET", "/exact-unannounced", Reply{.chunks = {png(cap / 2), std::string(cap - cap / 2, 'y')}});
    EXPECT_TRUE(download(tls.url("/exact")).has_value());
    EXPECT_FALSE(download(tls.url("/over")).has_value());
    EXPECT_FALSE(download(tls.url("/over-unannounced")).has_value());
    EXPECT_TRUE(download(tls.url("/exact-unannounced")).has_value());
}

TEST_F(Pictures, RefusesWhatIsNotAnImageOrNotThere) {
    // HTML labelled image/png is refused because its first bytes match no image kind, and the 404
    // is refused even though its body is a valid PNG.
    tls.on("GET", "/page", Reply{.body = "<!doctype html><p>hi</p>", .content_type = "image/png"});
    tls.on("GET", "/gone", Reply{.status = 404, .body = png(10)});
    EXPECT_FALSE(download(tls.url("/page")).has_value());
    EXPECT_FALSE(download(tls.url("/gone")).has_value());
    // Neither refusal may leave a file behind; the folder may be absent or empty.
    EXPECT_FALSE(fs::exists(folder()) && !fs::is_empty(folder()));
}

TEST_F(Pictures, NeverFetchesOverPlainHttpNotEvenAfterARedirect) {
    FakeService plain;
    plain.on("GET", "/icon", Reply{.body = png(10)});
    // An absolute redirect to the plain service, against a relative one that stays on the TLS
    // service.
    tls.on("GET", "/to-plain", Reply{.status = 302, .headers = {{"Location", plain.url("/icon")}}});
    tls.on("GET", "/to-tls", Reply{.status = 301, .headers = {{"Location", "/icon"}}});
    tls.on("GET", "/icon", Reply{.body = png(20)});

    EXPECT_FALSE(download(plain.url("/icon")).has_value());
    EXPECT_FALSE(download(tls.url("/to-plain")).has_value());
    // The plain service sees no request at all, so the plain URL is refused before connecting and
    // the redirect to it is never followed.
    EXPECT_EQ(plain.request_count(), 0u);

    auto path = download(tls.url("/to-tls"));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(read_file(*path), png(20));
}

TEST_F(Pictures, GivesUpAtTheTimeLimit) {
    tls.on("GET", "/slow", Reply{.body = png(10), .delay = 3s});
    // The reply waits 3 s, ten times the 300 ms limit, so the download gives up and stores
    // nothing.
    EXPECT_FALSE(download(tls.url("/slow"), ImageTimes{.timeout = 300ms}).has_value());
}

TEST_F(Pictures, StoringPrunesOldPictures) {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::owner_all);
    // 48 hours is older than the one-day age at which prune_pictures removes files.
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    std::ofstream(folder() / "corvane.png") << "icon";
    fs::last_write_time(folder() / "corvane.png", old);
    std::ofstream(folder() / "18c0000000-5.png") << "stale";
    fs::last_write_time(folder() / "18c0000000-5.png", old);

    tls.on("GET", "/new", Reply{.body = png(30)});
    // Storing the new picture prunes the folder: the stale picture-style name goes, while
    // corvane.png survives despite its age.
    ASSERT_TRUE(download(tls.url("/new")).has_value());
    EXPECT_TRUE(fs::exists(folder() / "corvane.png"));
    EXPECT_FALSE(fs::exists(folder() / "18c0000000-5.png"));
}

TEST_F(Pictures, AMessageFetchesItsIconThenItsPicture) {
    tls.on("GET", "/icon", Reply{.body = png(11)});
    tls.on("GET", "/pic", Reply{.body = "GIF89a-picture"});
    auto event = read_event(nlohmann::json{
        {"event", "message"},
        {"icon", tls.url("/icon")},
        {"attach", {{"url", tls.url("/pic")}, {"image", true}}},
    });
    ASSERT_TRUE(event.ok());
    // prepare fetches the icon before the picture, as the recorded request order shows; each name
    // carries the byte count: 11 for the icon, and 14 for "GIF89a-picture" (6 + 1 + 7), stored as
    // gif.
    auto show = runtime::block_on(prepare(*event));
    ASSERT_TRUE(show.icon.has_value());
    ASSERT_TRUE(show.picture.has_value());
    EXPECT_TRUE(show.icon->ends_with("-11.png"));
    EXPECT_TRUE(show.picture->ends_with("-14.gif"));
    auto requests = tls.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/icon");
    EXPECT_EQ(requests[1].path, "/pic");

    // An attachment that is not marked as an image is not fetched.
    auto plain = read_event(nlohmann::json{{"attach", {{"url", tls.url("/pic")}}}});
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(runtime::block_on(prepare(*plain)).picture.has_value());
    // Still two requests: the unmarked attachment caused no fetch.
    EXPECT_EQ(tls.request_count(), 2u);
}

}  // namespace
}  // namespace corvane::notify
