// Receiving files end to end: the download task against the fake service with scripted
// faults (cut bodies, ignored or wrong ranges, error statuses, a 401 once), real files in
// a temporary save folder, and a fake notification server on a private session bus.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "core/app_state.hpp"
#include "receive/download.hpp"
#include "receive/receive.hpp"
#include "support/fake_notification_server.hpp"
#include "support/fake_service.hpp"
#include "support/gate.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

namespace corvane::receive {
namespace {

using send::Job;

using namespace std::chrono_literals;
using nlohmann::json;
using test::Recorded;
using test::Reply;
namespace sfs = std::filesystem;

// The path the service is asked for when an item carries the default transfer " t/1 ". The
// download trims the id to "t/1" and encodes its slash as %2F, so every item() without a transfer
// of its own is routed here.
const std::string kFilePath = "/api/transfers/t%2F1/file";

// Created once by the first suite that needs it and kept for the whole program, so notifications
// from earlier tests stay on record. Tests therefore search by title or compare counts rather than
// expect an empty list.
std::unique_ptr<test::SessionBus> bus;
std::unique_ptr<test::FakeNotificationServer> notes;

class Environment : public testing::Environment {
public:
    // The notification server is released before the session bus it was started on, the reverse of
    // the order in which SetUpTestSuite creates them.
    void TearDown() override {
        notes.reset();
        bus.reset();
    }
};
const auto* environment = testing::AddGlobalTestEnvironment(new Environment);

using test::Gate;

std::string content(const sfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> entries(const sfs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : sfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Download : public testing::Test {
protected:
    // Returns early when the bus already exists, so one private bus and one notification server
    // serve every suite until the global environment tears them down.
    static void SetUpTestSuite() {
        if (bus) return;
        bus = std::make_unique<test::SessionBus>();
        notes = std::make_unique<test::FakeNotificationServer>();
    }

    // Each test gets a fresh AppState that talks to its own fake service with a known token pair.
    // Saved files go to a folder inside its own temporary home.
    void SetUp() override {
        Config config;
        config.api_url = svc.url("/api");
        config.access_token = "acc";
        config.refresh_token = "ref";
        config.save_dir = dir.string();
        state = std::make_shared<AppState>(config);
    }

    // A file of n pseudo-random bytes that the service serves.
    sfs::path source(std::size_t n, const std::string& name = "source.bin") {
        // Seeding with the size makes the bytes repeatable for a given n. The file is written
        // under the home root, outside the save folder, so entries(dir) lists only what the
        // download placed.
        std::mt19937 gen(static_cast<unsigned>(n));
        std::string data(n, '\0');
        for (auto& c : data) c = static_cast<char>(gen());
        auto path = home.root() / name;
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }

    // With size nullopt the "size" key is left out, as for an item whose size was never announced.
    // The spaces in the default transfer go through the trimming that kFilePath depends on.
    static json item(const std::string& id, const std::string& name, std::optional<std::uint64_t> size,
                     const std::string& transfer = " t/1 ") {
        json file = {{"name", name}};
        if (size) file["size"] = *size;
        return {{"id", id},       {"event", "send"},
                {"kind", "file"}, {"from", {{"kind", "phone"}, {"name", "Pixel"}}},
                {"file", file},   {"transfer", transfer}};
    }

    // Runs one download to its end on the calling thread, using the short times in fast.
    void run(const json& it) {
        Received prepared{.id = it["id"], .kind = "file", .from = "Pixel", .time = 1};
        runtime::block_on(download(state, prepared, it, fast));
    }

    std::vector<Job> jobs() const { return state->sends.jobs.copy(); }

    // The first notification with this title (and body, when given), once the
    // notification thread has shown it.
    test::NotifyCall note(const std::string& title, const std::string& body = "") {
        // Walks the recorded calls in order, waiting for the nth before looking at it, and returns
        // the first that matches. Calls that don't match are passed over, including ones left by
        // earlier tests.
        for (std::size_t n = 1;; ++n) {
            auto call = notes->wait_for_notify(n);
            if (call.summary == title && (body.empty() || call.body == body)) return call;
        }
    }

    test::TempHome home;
    test::FakeService svc;
    sfs::path dir = home.root() / "Saved" / "In";
    std::shared_ptr<AppState> state;
    // A retry_unit of 10ms keeps the waits between attempts short. Tests that need a hang to end
    // quickly lower request_timeout themselves.
    DownloadTimes fast{.request_timeout = 10s, .whole = 60s, .retry_unit = 10ms};
};

TEST_F(Download, SavesTheWholeFileRemembersItAndOffersOpenAndShowInFolder) {
    auto src = source(300000);
    // test::ranged answers each request from src and honours any Range header, so this one route
    // serves both plain and resumed requests.
    svc.on("GET", kFilePath, [src](const Recorded& r) { return test::ranged(src, r); });
    const auto before = notes->notifies().size();
    run(item("42", "Photo.PNG", 300000));

    EXPECT_EQ(entries(dir), std::vector<std::string>{"Photo.PNG"});
    EXPECT_EQ(content(dir / "Photo.PNG"), content(src));
    // The saved file must not be executable by its owner.
    EXPECT_EQ(sfs::status(dir / "Photo.PNG").permissions() & sfs::perms::owner_exec, sfs::perms::none);
    ASSERT_EQ(svc.requests().size(), 1u);
    EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer acc");
    // A first request, with nothing written yet, carries no Range.
    EXPECT_FALSE(svc.requests()[0].has_header("Range"));

    auto rows = jobs();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].dir, "down");
    EXPECT_EQ(rows[0].label, "Photo.PNG from Pixel");
    EXPECT_EQ(rows[0].state, "done");
    EXPECT_EQ(rows[0].done, 300000u);
    EXPECT_EQ(rows[0].message, (dir / "Photo.PNG").string());

    auto received = state->sends.received.copy();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, (dir / "Photo.PNG").string());
    EXPECT_EQ(received[0].title, "Photo.PNG");

    auto saved = note("Photo.PNG");
    EXPECT_GT(notes->notifies().size(), before);
    // 300000 bytes is 292.97 KiB, and the expected text says 292, so the size is shown as whole KB
    // without rounding up. "In" is the last part of the save folder's path.
    EXPECT_EQ(saved.body, "From Pixel · 292 KB · saved in In");
    // The actions come as key and label pairs. "default" and "a0" both open the file, and "a1"
    // shows it in its folder.
    EXPECT_EQ(saved.actions, (std::vector<std::string>{"default", "Open", "a0", "Open", "a1", "Show in folder"}));
}

TEST_F(Download, ResumesACutBodyFromTheBytesWritten) {
    auto src = source(1'000'000);
    // The first reply is a plain 200 whose body stops after 1000 bytes, so the second request asks
    // from byte 1000.
    svc.once("GET", kFilePath, Reply{.file = src, .cut_after = 1000});
    // The second reply starts at offset 1000 and stops after 400000 more bytes, so the third
    // request asks from 1000 + 400000 = 401000. The ranged route below serves the rest.
    svc.once("GET", kFilePath,
             Reply{.status = 206,
                   .headers = {{"Content-Range", "bytes 1000-999999/1000000"}},
                   .file = src,
                   .file_offset = 1000,
                   .cut_after = 400000});
    svc.on("GET", kFilePath, [src](const Recorded& r) { return test::ranged(src, r); });
    run(item("7", "big.bin", 1'000'000));

    auto requests = svc.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].has_header("Range"));
    EXPECT_EQ(requests[1].header("Range"), "bytes=1000-");
    EXPECT_EQ(requests[2].header("Range"), "bytes=401000-");
    EXPECT_EQ(content(dir / "big.bin"), content(src));
    // After two resumes only the finished file is left, with no part file beside it.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(jobs()[0].state, "done");
}

// what labels the case in the failure trace. message is the text expected in both the job row and
// the note. retry says whether the note offers Retry.
struct Fault {
    const char* what;
    std::vector<Reply> replies;  // in order; the service answers nothing else
    const char* message;
    bool retry;
};

TEST_F(Download, FaultsEndInOneNoteAndLeaveNoPartFile) {
    auto src = source(5000);
    const Reply cut{.file = src, .cut_after = 1000};
    // Builds a 206 that starts at from, names the 5000-byte total and stops after 1000 bytes: a
    // resume that breaks off again.
    auto cut_from = [&](std::uint64_t from) {
        return Reply{.status = 206,
                     .headers = {{"Content-Range", "bytes " + std::to_string(from) + "-4999/5000"}},
                     .file = src,
                     .file_offset = from,
                     .cut_after = 1000};
    };
    // In "four cuts", four broken requests end the download. In "a body longer than announced",
    // 5001 bytes against an announced 5000 fail without offering Retry.
    const Fault faults[] = {
        {"Range ignored", {cut, Reply{.file = src}}, "The download broke off. Try again.", true},
        {"206 to a plain request",
         {Reply{.status = 206, .headers = {{"Content-Range", "bytes 0-4999/5000"}}, .file = src}},
         "The download broke off. Try again.",
         true},
        {"a range that starts elsewhere",
         {cut, Reply{.status = 206, .headers = {{"Content-Range", "bytes 0-4999/5000"}}, .file = src}},
         "The download broke off. Try again.",
         true},
        {"another total",
         {cut,
          Reply{
              .status = 206, .headers = {{"Content-Range", "bytes 1000-5999/6000"}}, .file = src, .file_offset = 1000}},
         "The download broke off. Try again.",
         true},
        {"404", {Reply{.status = 404}}, "It was deleted.", false},
        {"410", {Reply{.status = 410}}, "It has expired: files are only kept for a while.", false},
        {"500", {Reply{.status = 500}}, "Something went wrong (error 500). Try again.", true},
        {"500 with a text", {Reply{.status = 500, .body = R"({"error":"Disk on fire"})"}}, "Disk on fire", true},
        {"a body longer than announced",
         {Reply{.body = std::string(5001, 'x'), .content_type = "application/octet-stream"}},
         "It wasn't the file that was announced.",
         false},
        {"four cuts",
         {cut, cut_from(1000), cut_from(2000), cut_from(3000)},
         "The download kept breaking off. Try again.",
         true},
        // Replies that will not be saved are judged by their head and not read on: these
        // never end, and would otherwise be read until the request's time-out.
        {"Range ignored, the whole file coming again",
         {cut, Reply{.chunks = {"endless"}, .hang = true}},
         "The download broke off. Try again.",
         true},
        {"404 with an endless body",
         {Reply{.status = 404, .chunks = {"gone"}, .hang = true}},
         "It was deleted.",
         false},
        {"410 with an endless body",
         {Reply{.status = 410, .chunks = {"gone"}, .hang = true}},
         "It has expired: files are only kept for a while.",
         false},
        {"500 with an endless body",
         {Reply{.status = 500, .chunks = {std::string(70000, 'x')}, .hang = true}},
         "Something went wrong (error 500). Try again.",
         true},
        // A refusal whose text breaks off is still that refusal, not a lost connection.
        {"500 whose text breaks off",
         {Reply{.status = 500, .body = R"({"error":"Disk on fire"})", .cut_after = 5}},
         "Something went wrong (error 500). Try again.",
         true},
    };
    // Each case runs as a delivery with a new id, so one case's job row and note can't be mistaken
    // for another's.
    int n = 0;
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        const std::string id = "f" + std::to_string(++n);
        // Counting from here keeps requests made by earlier cases out of this case's total.
        const std::size_t before = svc.request_count();
        for (const auto& r : f.replies) svc.once("GET", kFilePath, r);
        run(item(id, "report.pdf", 5000));

        // The download must make exactly as many requests as the case scripts.
        EXPECT_EQ(svc.request_count() - before, f.replies.size());
        // The save folder may not exist at all. If it does, it must be empty, so no part file was
        // left behind.
        EXPECT_FALSE(sfs::exists(dir) && !entries(dir).empty()) << testing::PrintToString(entries(dir));
        // Job rows pile up across cases, so the newest row belongs to this one.
        auto row = jobs().back();
        EXPECT_EQ(row.state, "failed");
        EXPECT_EQ(row.message, f.message);
        auto call = note("Couldn't save report.pdf", std::string("From Pixel. ") + f.message);
        // When Retry is offered it is the second of two actions. Cases without Retry must not show
        // that pair.
        EXPECT_EQ(call.actions.size() == 2 && call.actions[1] == "Retry", f.retry);
    }
}

TEST_F(Download, ARefusedTokenIsRenewedOnceAndTheRequestSentAgain) {
    auto src = source(2000);
    // The refresh route answers every POST with a new access token.
    svc.on("POST", "/api/device/refresh", Reply{.body = R"({"access_token": "new"})"});
    // One 401 comes first, then the ranged route. The three requests are the refused GET, the
    // refresh POST and the repeated GET, which must carry the new token.
    svc.once("GET", kFilePath, Reply{.status = 401, .body = R"({"error":"expired"})"});
    svc.on("GET", kFilePath, [src](const Recorded& r) { return test::ranged(src, r); });
    run(item("r1", "a.txt", 2000));
    EXPECT_EQ(content(dir / "a.txt"), content(src));
    auto requests = svc.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer new");
}

TEST_F(Download, TransportErrorsShareTheFourRequests) {
    auto src = source(2000);
    // A short request time-out makes each hanging reply fail after 300ms.
    fast.request_timeout = 300ms;
    // Three hangs and then a good reply: the fourth request still falls within the four allowed,
    // so the file is saved.
    for (int i = 0; i < 3; ++i) svc.once("GET", kFilePath, Reply{.hang = true});
    svc.on("GET", kFilePath, [src](const Recorded& r) { return test::ranged(src, r); });
    run(item("t3", "ok.txt", 2000));
    EXPECT_EQ(content(dir / "ok.txt"), content(src));

    // Four hangs use up all four requests. The download fails with the time-out message and leaves
    // no file.
    for (int i = 0; i < 4; ++i) svc.once("GET", kFilePath, Reply{.hang = true});
    run(item("t4", "never.txt", 2000));
    EXPECT_EQ(jobs().back().message, "Corvane took too long to answer. Try again.");
    EXPECT_FALSE(sfs::exists(dir / "never.txt"));
}

TEST_F(Download, SignedOutFailsAfterFourAttempts) {
    // With the access token cleared, nothing is sent to the service and the job fails asking the
    // user to sign in.
    state->config.update([](Config& c) { c.access_token.clear(); });
    run(item("s1", "x.txt", 10));
    EXPECT_EQ(svc.request_count(), 0u);
    auto row = jobs().back();
    EXPECT_EQ(row.state, "failed");
    EXPECT_EQ(row.message, "Sign in first.");
}

TEST_F(Download, SizeLimitsAndTheReceivingNote) {
    // Every request here gets 404, so the downloads that do start end quickly without a source
    // file.
    svc.on("GET", kFilePath, Reply{.status = 404});
    // One byte over 2 GiB (2147483648) is refused before any request or job. Only a "too big" note
    // is shown.
    run(item("big", "too.bin", 2147483649));
    EXPECT_TRUE(jobs().empty());
    EXPECT_EQ(svc.request_count(), 0u);
    EXPECT_EQ(note("Couldn't save too.bin").body, "From Pixel. It's too big.");

    // Exactly 2 GiB is accepted and listed with its full total.
    run(item("max", "max.bin", 2147483648));
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].total, 2147483648u);
    EXPECT_EQ(note("Receiving max.bin").body, "From Pixel · 2.0 GB");

    // 2097152 bytes is 2 MiB. Only the file one byte larger gets a "Receiving" note, so that note
    // appears only above 2 MiB.
    run(item("two", "two.bin", 2097152));
    run(item("more", "more.bin", 2097153));
    // Notes are shown in the order sent: once this one is in, one for two.bin would be too.
    EXPECT_EQ(note("Receiving more.bin").body, "From Pixel · 2.0 MB");
    for (const auto& c : notes->notifies()) EXPECT_NE(c.summary, "Receiving two.bin");
}

TEST_F(Download, NothingWithoutATransferId) {
    // A transfer made only of spaces trims to nothing. There is no job and no request, and the
    // save folder is never created.
    run(item("n1", "x.txt", 10, "   "));
    EXPECT_TRUE(jobs().empty());
    EXPECT_EQ(svc.request_count(), 0u);
    EXPECT_FALSE(sfs::exists(dir));
}

TEST_F(Download, AnUnannouncedSizeTakesAnyWholeBody) {
    // An empty 200 body with no content type, for an item that announces no size.
    svc.once("GET", kFilePath, Reply{.body = "", .content_type = ""});
    run(item("e1", "empty.txt", std::nullopt));
    EXPECT_EQ(content(dir / "empty.txt"), "");
    // The total is 0 and the job still ends done: with no size announced, any whole body is taken.
    EXPECT_EQ(jobs().back().total, 0u);
    EXPECT_EQ(jobs().back().state, "done");
}

TEST_F(Download, TwoFilesOfOneNameLandSideBySide) {
    auto a = source(200000, "a.bin");
    auto b = source(300000, "b.bin");
    svc.on("GET", "/api/transfers/ta/file", [a](const Recorded& r) { return test::ranged(a, r); });
    svc.on("GET", "/api/transfers/tb/file", [b](const Recorded& r) { return test::ranged(b, r); });
    // Both downloads run at once on their own threads, each from its own transfer but under the
    // same file name.
    auto first = std::async(std::launch::async, [&] {
        Received p{.id = "1", .kind = "file", .from = "Pixel"};
        runtime::block_on(download(state, p, item("1", "photo.jpg", 200000, "ta"), fast));
    });
    auto second = std::async(std::launch::async, [&] {
        Received p{.id = "2", .kind = "file", .from = "Pixel"};
        runtime::block_on(download(state, p, item("2", "photo.jpg", 300000, "tb"), fast));
    });
    first.get();
    second.get();
    // Sorted, "photo (1).jpg" comes first because a space sorts before a dot. Which download gets
    // the plain name is not fixed, so the contents are checked in either order.
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"photo (1).jpg", "photo.jpg"}));
    const std::string one = content(dir / "photo.jpg"), two = content(dir / "photo (1).jpg");
    EXPECT_TRUE((one == content(a) && two == content(b)) || (one == content(b) && two == content(a)));
}

TEST_F(Download, ASecondDeliveryWhileRunningIsIgnored) {
    auto src = source(3000);
    // The route blocks every request on this shared future until release is set, which holds the
    // first download in the middle of its request.
    std::promise<void> release;
    auto go = release.get_future().share();
    svc.on("GET", kFilePath, [src, go](const Recorded& r) {
        go.wait();
        return test::ranged(src, r);
    });
    auto first = std::async(std::launch::async, [&] { run(item("d1", "once.txt", 3000)); });
    // Waits until the first download's request is held before delivering the same id a second
    // time.
    ASSERT_TRUE(svc.wait_for_requests(1));
    run(item("d1", "once.txt", 3000));  // returns at once: ignored
    release.set_value();
    first.get();
    // Only the first delivery made a request, listed a job and saved a file.
    EXPECT_EQ(svc.request_count(), 1u);
    EXPECT_EQ(jobs().size(), 1u);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"once.txt"});
}

TEST_F(Download, ManyFilesAtOnceGoAFewAtATimeAndAllLand) {
    // One feed reply may bring hundreds of files: each download holds a connection and a
    // part file while it runs, so only a few run and the others wait, already listed.
    constexpr int kFiles = 12;
    auto src = source(100000);
    // The gate holds every route until it is opened. inside counts the requests that reached the
    // service and is shared by pointer with each handler copy.
    Gate opening;
    auto gate = opening.future();
    auto inside = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < kFiles; ++i) {
        svc.on("GET", "/api/transfers/m" + std::to_string(i) + "/file", [src, gate, inside](const Recorded& r) {
            ++*inside;
            gate.wait();
            return test::ranged(src, r);
        });
    }
    // Each handle call uses a fresh Inbox on the same state. The limit of four still holds across
    // them, and the waiting count is read from state->sends.downloads.
    for (int i = 0; i < kFiles; ++i)
        Inbox(state, ring::Ringer())
            .handle(
                item("m" + std::to_string(i), "file" + std::to_string(i) + ".bin", 100000, "m" + std::to_string(i)));

    ASSERT_TRUE(svc.wait_for_requests(4));
    // Four held at the service, the others waiting for their turn.
    auto queued = [&] { return *inside == 4 && state->sends.downloads.waiting() == kFiles - 4; };
    // The waiting count can settle after the requests arrive, so it is polled every 5ms for up to
    // 10s instead of checked once.
    for (auto end = std::chrono::steady_clock::now() + 10s; !queued() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(queued()) << *inside << " " << state->sends.downloads.waiting();
    EXPECT_EQ(svc.request_count(), 4u);
    auto rows = jobs();
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kFiles));
    // Downloads still waiting their turn are already listed as running jobs.
    for (const auto& row : rows) EXPECT_EQ(row.state, "running");

    opening.open();
    // Each saved note is titled with the file name, so this waits until all twelve have finished.
    for (int i = 0; i < kFiles; ++i) note("file" + std::to_string(i) + ".bin");
    EXPECT_EQ(svc.request_count(), static_cast<std::size_t>(kFiles));
    auto names = entries(dir);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kFiles)) << testing::PrintToString(names);  // no part file left
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(content(dir / ("file" + std::to_string(i) + ".bin")), content(src));
}

TEST_F(Download, FromTheFeedThroughTwoCutsToAWholeFile) {
    // The route a "file" item takes from the feed, with the real waits between requests.
    auto src = source(50 * 1024 * 1024);
    // The first reply stops after 10,000,000 bytes. The second resumes there and stops after
    // 20,000,000 more, so the third request asks from 30,000,000.
    svc.once("GET", kFilePath, Reply{.file = src, .cut_after = 10'000'000});
    svc.once("GET", kFilePath,
             Reply{.status = 206,
                   .headers = {{"Content-Range", "bytes 10000000-52428799/52428800"}},
                   .file = src,
                   .file_offset = 10'000'000,
                   .cut_after = 20'000'000});
    svc.on("GET", kFilePath, [src](const Recorded& r) { return test::ranged(src, r); });
    // The Inbox starts the download itself and returns. The note below is what waits for the file
    // to finish.
    Inbox(state, ring::Ringer()).handle(item("feed-1", "video.mp4", 50 * 1024 * 1024));
    auto saved = note("video.mp4");
    EXPECT_EQ(saved.body, "From Pixel · 50.0 MB · saved in In");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"video.mp4"});
    // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing 50 MiB of bytes.
    EXPECT_TRUE(content(dir / "video.mp4") == content(src));
    EXPECT_EQ(svc.requests()[2].header("Range"), "bytes=30000000-");
}

TEST(FileItem, ReadsNameSizeAndTransfer) {
    // The name is trimmed and stripped of "../", "<" and ">". The size is kept, and the transfer
    // is trimmed.
    EXPECT_EQ(read_file_item(json::parse(R"({"file":{"name":" ../a<b>.txt ","size":12},"transfer":" x "})")),
              (FileItem{"ab.txt", 12, "x"}));
    // A negative size and a transfer that isn't a string are dropped, and a missing name becomes
    // "file".
    EXPECT_EQ(read_file_item(json::parse(R"({"file":{"size":-1},"transfer":7})")),
              (FileItem{"file", std::nullopt, ""}));
    // A number given as the name and a fractional size fall back in the same way.
    EXPECT_EQ(read_file_item(json::parse(R"({"file":{"name":5,"size":1.5}})")), (FileItem{"file", std::nullopt, ""}));
    // When "file" isn't an object its name and size take their defaults, but the transfer is still
    // read.
    EXPECT_EQ(read_file_item(json::parse(R"({"file":"x","transfer":"t"})")), (FileItem{"file", std::nullopt, "t"}));
}

TEST(Place, TakesTheFirstFreeNumberedName) {
    test::TempHome home;
    const sfs::path folder = home.root() / "Downloads";
    sfs::create_directories(folder);
    std::ofstream(folder / "photo.jpg") << "old";
    std::ofstream(folder / ".photo.jpg.part") << "new";
    // photo.jpg is taken, so the part file moves to the first free numbered name and no longer
    // exists under its own name.
    auto placed = place(folder / ".photo.jpg.part", folder, "photo.jpg");
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, folder / "photo (1).jpg");
    EXPECT_FALSE(sfs::exists(folder / ".photo.jpg.part"));
}

TEST(Place, ATakenNameTooLongToNumberIsAnErrorAndThePartFileStays) {
    // 255 bytes is the longest name the file system takes, so "name (1).txt" is too long.
    test::TempHome home;
    const sfs::path folder = home.root() / "Downloads";
    sfs::create_directories(folder);
    // 251 characters plus ".txt" make exactly 255 bytes, and that name is taken below, so place
    // has to number it.
    const std::string name = std::string(251, 'a') + ".txt";
    std::ofstream(folder / name) << "old";
    const sfs::path part = folder / ".incoming.part";
    std::ofstream(part) << "new";
    auto placed = place(part, folder, name);
    ASSERT_FALSE(placed);
    EXPECT_FALSE(placed.error().empty());
    // On failure the received bytes are not lost: the part file stays where it was.
    EXPECT_TRUE(sfs::exists(part));
}

}  // namespace
}  // namespace corvane::receive
