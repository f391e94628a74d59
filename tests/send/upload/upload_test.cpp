// Sending files end to end against the fake service: one POST up to 90 MiB, parts above,
// out-of-step replies, transport retries with their shared counter, a stalled upload, a
// token renewed in the middle, and files that cannot be read or shrink while they go.
// Large files are sparse, so they cost no disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/app_state.hpp"
#include "send/jobs.hpp"
#include "send/upload.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"

namespace corvane::send {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Recorded;
using test::Reply;
namespace sfs = std::filesystem;

// The largest file that goes as one POST, 90 × 1048576 bytes; one byte more and the file goes in
// parts.
constexpr std::uint64_t kLimit = 94371840;

class Upload : public testing::Test {
protected:
    void SetUp() override {
        Config config;
        config.api_url = svc.url("/api");
        config.access_token = "acc";
        config.refresh_token = "ref";
        state = std::make_shared<AppState>(config);
    }

    // A sparse file of `size` bytes with a marker byte at each offset given.
    sfs::path sparse(const std::string& name, std::uint64_t size, std::vector<std::uint64_t> marks = {}) {
        auto path = home.root() / name;
        // Creates the file empty, and resize_file then extends it without writing data, so even
        // large sizes cost no disk.
        std::ofstream(path, std::ios::binary).close();
        sfs::resize_file(path, size);
        // Opened for both reading and writing so placing the markers does not truncate the file;
        // each marker is one 'M', used to check that a body's first and last bytes arrived.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        for (auto at : marks) {
            f.seekp(static_cast<std::streamoff>(at));
            f.put('M');
        }
        return path;
    }

    // Each call starts a fresh job row with total 0 and blocks until send_file finishes, using the
    // fixture's short retry unit and stall window.
    Status send(const sfs::path& path, const std::string& to = "dev 1") {
        job = job_start(*state, "up", "label", 0);
        return runtime::block_on(send_file(*state, path, to, job, fast));
    }

    // Returns a default Job when the current id has no row.
    Job row() const {
        for (const auto& j : state->sends.jobs.copy())
            if (j.id == job) return j;
        return {};
    }

    std::vector<Recorded> puts() const {
        std::vector<Recorded> out;
        for (auto& r : svc.requests())
            if (r.method == "PUT") out.push_back(r);
        return out;
    }

    // The reply to creating an upload in parts: its id and part size, 32 MiB unless a test passes
    // another body.
    void create_replies(const std::string& body = R"({"upload":"up/1","part_size":33554432})") {
        svc.on("POST", "/api/transfers/uploads", Reply{.body = body});
    }

    test::TempHome home;
    test::FakeService svc;
    std::shared_ptr<AppState> state;
    std::uint64_t job = 0;
    // A short retry unit and a one-second stall window keep the retry and stall tests within
    // seconds.
    UploadTimes fast{.retry_unit = 10ms, .stall_window = 1s};
};

TEST_F(Upload, Up90MiBGoesInOnePost) {
    auto path = sparse("notes file.txt", kLimit, {0, kLimit - 1});
    svc.on("POST", "/api/transfers", Reply{.status = 201});
    auto sent = send(path);
    ASSERT_TRUE(sent.ok()) << sent.error();
    auto requests = svc.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    // The recipient goes in the query, percent-encoded: "dev 1" becomes "dev%201".
    EXPECT_EQ(r.query, "to=dev%201");
    EXPECT_EQ(r.header("Content-Length"), "94371840");
    // The type follows the .txt extension.
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    // The fake service's server decodes percent-encoded header values as it reads them.
    EXPECT_EQ(r.header("X-Filename"), "notes file.txt");
    EXPECT_EQ(r.header("Authorization"), "Bearer acc");
    ASSERT_EQ(r.body.size(), kLimit);
    EXPECT_EQ(r.body.front(), 'M');
    EXPECT_EQ(r.body.back(), 'M');
    // The row's total and its progress both end at the file's size.
    EXPECT_EQ(row().total, kLimit);
    EXPECT_EQ(row().done, kLimit);
}

TEST_F(Upload, OneByteMoreGoesInParts) {
    const std::uint64_t size = kLimit + 1;
    // Markers at each part's first byte and at the file's last byte.
    auto path = sparse("big.bin", size, {0, 33554432, 67108864, size - 1});
    create_replies();
    // The upload id "up/1" appears in the part path with its slash encoded as %2F.
    svc.on("PUT", "/api/transfers/uploads/up%2F1", Reply{.body = "{}"});
    auto sent = send(path);
    ASSERT_TRUE(sent.ok()) << sent.error();

    auto requests = svc.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The create request carries name, size, recipient list and a generic type for a .bin file.
    EXPECT_EQ(requests[0].body,
              R"({"mime":"application/octet-stream","name":"big.bin","size":94371841,"to":["dev 1"]})");
    const std::uint64_t offsets[] = {0, 33554432, 67108864};
    // Parts of 32 MiB: 33554432 + 33554432 + 27262977 = 94371841, the file's size, so the last
    // part holds the remainder.
    const std::uint64_t lengths[] = {33554432, 33554432, 27262977};
    for (int i = 0; i < 3; ++i) {
        const auto& put = requests[i + 1];
        EXPECT_EQ(put.query, "offset=" + std::to_string(offsets[i]));
        EXPECT_EQ(put.header("Content-Type"), "application/octet-stream");
        ASSERT_EQ(put.body.size(), lengths[i]);
        EXPECT_EQ(put.body.front(), 'M');
    }
    EXPECT_EQ(requests[3].body.back(), 'M');
    EXPECT_EQ(row().done, size);
}

TEST_F(Upload, OutOfStepRepliesAreAbsorbedFiveInARow) {
    const std::uint64_t size = kLimit + 1;
    auto path = sparse("p.bin", size);
    create_replies(R"({"upload":"u","part_size":0})");  // 1 MiB parts
    const std::string part = "/api/transfers/uploads/u";
    // Five 409 replies saying nothing was received send the client back to offset 0 each time; the
    // sixth PUT at 0 is accepted, and a 409 at 1 MiB reporting the whole size ends the upload as
    // sent.
    for (int i = 0; i < 5; ++i) svc.once("PUT", part, Reply{.status = 409, .body = R"({"received":0})"});
    svc.once("PUT", part, Reply{});
    svc.once("PUT", part, Reply{.status = 409, .body = R"({"received":94371841})"});
    auto sent = send(path);
    ASSERT_TRUE(sent.ok()) << sent.error();
    auto p = puts();
    // Seven PUTs: six at offset 0 and one at 1048576, each a single 1 MiB part.
    ASSERT_EQ(p.size(), 7u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i].query, "offset=0");
    EXPECT_EQ(p[6].query, "offset=1048576");
    for (const auto& r : p) EXPECT_EQ(r.body.size(), 1048576u);

    // A sixth 409 in a row is one too many: six more PUTs, 13 in all, and then the out-of-step
    // error.
    for (int i = 0; i < 6; ++i) svc.once("PUT", part, Reply{.status = 409, .body = R"({"received":0})"});
    auto sixth = send(path);
    ASSERT_FALSE(sixth.ok());
    EXPECT_EQ(sixth.error(), "The upload got out of step. Try again.");
    EXPECT_EQ(puts().size(), 13u);

    // A reply claiming more bytes than the file holds, 94371842 against 94371841, is also out of
    // step.
    svc.once("PUT", part, Reply{.status = 409, .body = R"({"received":94371842})"});
    auto beyond = send(path);
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error(), "The upload got out of step. Try again.");
}

TEST_F(Upload, AcceptedPartsThatAreSentBackAgainAreNoProgress) {
    auto path = sparse("loop.bin", kLimit + 1);
    create_replies(R"({"upload":"u","part_size":0})");  // 1 MiB parts
    // Every other part is accepted, and then the upload is sent back to the start.
    std::atomic<int> n{0};
    // Even-numbered calls accept a part and odd ones send the upload back to 0; from the 100th
    // call on, the reply is a 500.
    svc.on("PUT", "/api/transfers/uploads/u", [&n](const Recorded&) {
        const int i = n++;
        if (i >= 100) return Reply{.status = 500};  // an upload that never ends fails here instead
        if (i % 2 == 0) return Reply{};
        return Reply{.status = 409, .body = R"({"received":0})"};
    });
    auto sent = send(path);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "The upload got out of step. Try again.");
    // Parts at 0 and 1 MiB by turns; the sixth reply sending it back ends it.
    auto p = puts();
    // Twelve PUTs, six accepted and six sent back: the accepted parts do not reset the count, so
    // the sixth send-back fails the upload.
    ASSERT_EQ(p.size(), 12u);
    for (std::size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i].query, i % 2 == 0 ? "offset=0" : "offset=1048576") << i;
}

TEST_F(Upload, ALongNonLatinNameGoesWholeToTheOtherDevice) {
    std::string name;
    for (int i = 0; i < 76; ++i) name += "\u5199";  // 写
    name += ".png";                                 // 80 characters, 232 bytes
    svc.on("POST", "/api/transfers", Reply{});
    auto sent = send(sparse(name, 10));
    ASSERT_TRUE(sent.ok()) << sent.error();
    // The whole name arrives without being shortened, and the .png extension sets image/png.
    EXPECT_EQ(svc.requests()[0].header("X-Filename"), name);
    EXPECT_EQ(svc.requests()[0].header("Content-Type"), "image/png");

    // Creating the upload fails with 500, so the large send ends early, yet its create body
    // already held the whole name with ".bin".
    svc.on("POST", "/api/transfers/uploads", Reply{.status = 500});
    auto large = send(sparse(name + ".bin", kLimit + 1));
    ASSERT_FALSE(large.ok());
    auto create = json::parse(svc.requests().back().body);
    EXPECT_EQ(create["name"], name + ".bin");
}

TEST_F(Upload, TransportRetriesShareTheCounterWithOutOfStepReplies) {
    auto path = sparse("t.bin", kLimit + 1);
    create_replies(R"({"upload":"u","part_size":0})");  // 1 MiB parts
    const std::string part = "/api/transfers/uploads/u";
    // cut_after breaks the reply off partway, which the client treats as a transport failure and
    // retries.
    const Reply cut{.body = "{\"ok\":true}", .cut_after = 2};  // the reply breaks off
    const Reply all_in{.status = 409, .body = R"({"received":94371841})"};
    // Three cut replies are retried, and the fourth PUT, answered as all received, ends the
    // upload: four PUTs.
    for (int i = 0; i < 3; ++i) svc.once("PUT", part, cut);
    svc.once("PUT", part, all_in);
    auto sent = send(path);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(puts().size(), 4u);

    // After two absorbed 409 replies only one transport retry remains.
    svc.once("PUT", part, Reply{.status = 409, .body = R"({"received":0})"});
    svc.once("PUT", part, Reply{.status = 409, .body = R"({"received":0})"});
    for (int i = 0; i < 2; ++i) svc.once("PUT", part, cut);
    svc.once("PUT", part, all_in);
    // Two 409s and one transport retry use up the shared count, so the second cut ends the send
    // with the connection error after four more PUTs, eight in all.
    auto failed = send(path);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Couldn't reach Corvane. Check your connection and try again.");
    EXPECT_EQ(puts().size(), 8u);
}

TEST_F(Upload, AStalledPartIsEndedByTheGuardAndSentAgain) {
    auto path = sparse("s.bin", kLimit + 1);
    create_replies(R"({"upload":"u","part_size":0})");
    // The first PUT never gets a reply; the stall guard ends it after the one-second window, and
    // the part at offset 0 goes again.
    svc.once("PUT", "/api/transfers/uploads/u", Reply{.hang = true});
    svc.once("PUT", "/api/transfers/uploads/u", Reply{});
    svc.once("PUT", "/api/transfers/uploads/u", Reply{.status = 409, .body = R"({"received":94371841})"});
    auto sent = send(path);
    ASSERT_TRUE(sent.ok()) << sent.error();
    auto p = puts();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].query, "offset=0");
    EXPECT_EQ(p[1].query, "offset=0");
    EXPECT_EQ(p[2].query, "offset=1048576");
}

TEST_F(Upload, AResendAfterARenewedTokenSendsTheWholeRangeAgain) {
    // Under the one-POST limit, so the file goes as a single POST, with markers at its first and
    // last bytes.
    auto path = sparse("r.bin", 3'000'000, {0, 2'999'999});
    svc.on("POST", "/api/device/refresh", Reply{.body = R"({"access_token":"new"})"});
    // The first POST is refused with 401; the client renews the token with the refresh token and
    // repeats the POST.
    svc.once("POST", "/api/transfers", Reply{.status = 401});
    svc.on("POST", "/api/transfers", Reply{});
    auto sent = send(path);
    ASSERT_TRUE(sent.ok()) << sent.error();
    auto requests = svc.requests();
    // Three requests: the refused POST, the refresh, and the repeat, which carries the new token
    // and the whole body with both markers.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer new");
    ASSERT_EQ(requests[2].body.size(), 3'000'000u);
    EXPECT_EQ(requests[2].body.front(), 'M');
    EXPECT_EQ(requests[2].body.back(), 'M');
}

TEST_F(Upload, AFileThatShrankIsNeverSentShort) {
    auto path = sparse("shrink.bin", 3'000'000);
    // The file shrinks while the token is renewed, before the request goes out again.
    svc.on("POST", "/api/device/refresh", [path](const Recorded&) {
        sfs::resize_file(path, 1'000'000);
        return Reply{.body = R"({"access_token":"new"})"};
    });
    svc.once("POST", "/api/transfers", Reply{.status = 401});
    svc.on("POST", "/api/transfers", Reply{});
    auto sent = send(path);
    ASSERT_FALSE(sent.ok());
    // The send fails with the connection message rather than finishing with fewer bytes.
    EXPECT_EQ(sent.error(), "Couldn't reach Corvane. Check your connection and try again.");
    // The service never took a shortened body as a whole request.
    for (const auto& r : svc.requests()) {
        if (r.method == "POST" && r.path == "/api/transfers") {
            EXPECT_EQ(r.body.size(), 3'000'000u);
        }
    }
}

TEST_F(Upload, FilesThatCannotBeSent) {
    // A folder and a missing path are refused before any request goes out.
    auto folder = send(home.root());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "That's a folder, not a file.");
    auto missing = send(home.root() / "gone.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Couldn't read that file.");

    auto locked = sparse("locked.txt", 10);
    sfs::permissions(locked, sfs::perms::none);
    // Removing all permissions does not stop root from reading, so the unreadable case is checked
    // only when access reports the file as unreadable.
    if (::access(locked.c_str(), R_OK) != 0) {  // not when the tests run as root
        auto unreadable = send(locked);
        ASSERT_FALSE(unreadable.ok());
        EXPECT_EQ(unreadable.error(), "Couldn't read that file.");
    }
    // None of these sends reached the service.
    EXPECT_EQ(svc.request_count(), 0u);

    // With no access token the send is refused as signed out.
    state->config.update([](Config& c) { c.access_token.clear(); });
    auto signed_out = send(sparse("x.txt", 1));
    ASSERT_FALSE(signed_out.ok());
    EXPECT_EQ(signed_out.error(), "Sign in first.");
}

TEST_F(Upload, AnEmptyFileGoesWithAnEmptyBody) {
    svc.on("POST", "/api/transfers", Reply{});
    auto sent = send(sparse("empty.md", 0));
    ASSERT_TRUE(sent.ok()) << sent.error();
    ASSERT_EQ(svc.request_count(), 1u);
    // A zero-byte file still goes as one POST with Content-Length 0, and its row ends at 0 of 0.
    EXPECT_EQ(svc.requests()[0].header("Content-Length"), "0");
    EXPECT_EQ(svc.requests()[0].body, "");
    auto r = row();
    EXPECT_EQ(r.total, 0u);
    EXPECT_EQ(r.done, 0u);
}

TEST_F(Upload, RefusedRepliesGiveTheirText) {
    // A 413 gives the too-big text whatever its body says.
    svc.on("POST", "/api/transfers", Reply{.status = 413, .body = "nope", .content_type = "text/plain"});
    auto sent = send(sparse("a.bin", 5));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "That file is too big.");

    // A create reply that is not JSON gives the not-understood text.
    create_replies("not json");
    auto unreadable = send(sparse("b.bin", kLimit + 1));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(), "Corvane sent an answer this app doesn't understand.");
}

}  // namespace
}  // namespace corvane::send
