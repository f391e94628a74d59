// The transfer snapshot the page polls, the save folder's commands with the folder picker
// played by the test, and the snapshot's locks taken while every other holder of them
// runs (this test is the one to run under ThreadSanitizer for the lock order).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "config/config.hpp"
#include "receive/receive.hpp"
#include "ring/ring.hpp"
#include "send/devices.hpp"
#include "send/jobs.hpp"
#include "send/pick.hpp"
#include "send/state.hpp"
#include "support/temp_home.hpp"

namespace corvane::send {
namespace {

namespace sfs = std::filesystem;

// block_on needs a default value; a Result has none.
template <class T>
runtime::Task<std::optional<T>> boxed(runtime::Task<T> task) {
    // Awaits the task and hands back its value wrapped in an optional, so block_on has nullopt to
    // fall back on; every caller here dereferences the result at once, taking the task as
    // finished.
    co_return co_await std::move(task);
}

// Reads the whole file into one string; the save-folder tests search it for the "save_dir" entry
// written to the config file.
std::string file_text(const sfs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SendState, OneSnapshotInThePagesShape) {
    test::TempHome home;
    AppState state{Config{}};
    // Three devices, one of them this computer: the expected snapshot lists only "p" and then "b",
    // so the self device never reaches the page.
    state.sends.devices.set({Device{.id = "me", .name = "This PC", .kind = "desktop", .self = true},
                             Device{.id = "b", .name = "Chrome", .kind = "web", .online = true},
                             Device{.id = "p", .name = "Pixel", .kind = "phone"}});
    // A running download row whose id is assigned at start, so the expected JSON splices the id in
    // rather than writing it out.
    const auto job = job_start(state, "down", "a.txt from Pixel", 10);
    // Two received items with times 5 and 6; the snapshot lists id "2" first, newest first.
    receive::remember(state.sends, Received{.id = "1", .kind = "text", .from = "Pixel", .text = "first", .time = 5});
    receive::remember(state.sends, Received{.id = "2", .kind = "link", .from = "Pixel", .url = "https://x", .time = 6});

    // Compared as one dumped string, so field order and every default (empty title, false
    // can_receive, null devices_error) are part of the page's contract; Config{} has no access
    // token, so signed_in is false, and an unset save folder shows as the home's Downloads.
    const auto j = to_json(send_state(state, false));
    EXPECT_EQ(
        j.dump(),
        R"({"signed_in":false,"devices":[{"id":"p","name":"Pixel","kind":"phone","online":false,"can_receive":false,"self":false},)"
        R"({"id":"b","name":"Chrome","kind":"web","online":true,"can_receive":false,"self":false}],)"
        R"("devices_error":null,"ringing":false,)"
        R"("jobs":[{"id":)" +
            std::to_string(job) +
            R"(,"dir":"down","label":"a.txt from Pixel","done":0,"total":10,"state":"running","message":""}],)"
            R"("received":[{"id":"2","kind":"link","from":"Pixel","title":"","text":"","url":"https://x","path":"","time":6},)"
            R"({"id":"1","kind":"text","from":"Pixel","title":"","text":"first","url":"","path":"","time":5}],)"
            R"("save_dir":")" +
            (home.root() / "Downloads").string() + R"("})");

    // Giving the config a token flips signed_in, and the padded " /srv/in " comes back trimmed to
    // "/srv/in".
    state.config.update([](Config& c) {
        c.access_token = "t";
        c.save_dir = " /srv/in ";
    });
    state.sends.devices_error.set("Couldn't reach Corvane. Check your connection and try again.");
    const auto again = send_state(state, false);
    EXPECT_TRUE(again.signed_in);
    EXPECT_EQ(again.save_dir, "/srv/in");
    EXPECT_EQ(again.devices_error, "Couldn't reach Corvane. Check your connection and try again.");
}

TEST(SaveDir, PickedThenResetAndSavedEachTime) {
    test::TempHome home;
    auto state = std::make_shared<AppState>(Config{});
    auto context = std::make_shared<shell::Context>();
    // The picker's scripted answers, taken from the front one per call: first a cancel, then a
    // folder under the test home.
    std::vector<std::optional<shell::dialogs::Entry>> answers = {std::nullopt, home.root() / "Chosen place"};
    std::vector<std::string> titles;
    // Records each title so the test can check that both presses asked with the same wording.
    context->pickers.folder = [&](std::string title) -> Result<std::optional<shell::dialogs::Entry>> {
        titles.push_back(title);
        auto next = answers.front();
        answers.erase(answers.begin());
        return next;
    };
    shell::App app(context);
    const sfs::path file = config::config_path();

    // A cancelled picker gives an ok reply holding nullopt and writes no config file.
    auto cancelled = *runtime::block_on(boxed(pick_save_dir(app, state)));
    ASSERT_TRUE(cancelled.ok());
    EXPECT_EQ(*cancelled, std::nullopt);
    EXPECT_FALSE(sfs::exists(file));

    // A chosen folder is returned as a string, saved to the config file and reported by the next
    // snapshot.
    auto chosen = *runtime::block_on(boxed(pick_save_dir(app, state)));
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    EXPECT_EQ(*chosen, (home.root() / "Chosen place").string());
    EXPECT_NE(file_text(file).find("\"save_dir\": \"" + (home.root() / "Chosen place").string() + "\""),
              std::string::npos);
    EXPECT_EQ(send_state(*state, false).save_dir, (home.root() / "Chosen place").string());
    EXPECT_EQ(titles, (std::vector<std::string>{"Save received files to", "Save received files to"}));

    // Resetting writes an empty "save_dir" and replies with the default Downloads folder that an
    // empty setting falls back to.
    auto reset = *runtime::block_on(boxed(reset_save_dir(*state)));
    ASSERT_TRUE(reset.ok()) << reset.error();
    EXPECT_EQ(*reset, (home.root() / "Downloads").string());
    EXPECT_NE(file_text(file).find("\"save_dir\": \"\""), std::string::npos);
}

TEST(SaveDir, AChosenPlaceIsTakenOnlyAsAFolderOfThisComputer) {
    using shell::dialogs::Address;
    using Picked = Result<std::optional<shell::dialogs::Entry>>;
    // Wraps a URI as the picker's Address answer, the form used here for places given as URIs
    // rather than plain paths.
    const auto at = [](std::string uri) -> Picked { return std::optional<shell::dialogs::Entry>(Address{uri}); };
    test::TempHome home;
    const sfs::path file = config::config_path();
    struct Case {
        Picked picked;
        Result<std::optional<std::string>> reply;
        std::string log{};
    };
    // Remote schemes and file URIs with a host other than localhost are refused with the URI
    // quoted; a failing picker is logged to stderr and answered as if cancelled; a localhost file
    // URI is taken with its %20 decoded to a space.
    const std::vector<Case> cases = {
        {at("sftp://nas/in"), error("\u201Csftp://nas/in\u201D is not on this computer")},
        {at("file://nas/srv/in"), error("\u201Cfile://nas/srv/in\u201D is not on this computer")},
        // The desktop could not show the picker: as the page sees it, nothing was chosen.
        {error("the picker could not be shown"), std::optional<std::string>{},
         "send: the folder picker failed: the picker could not be shown\n"},
        {at("file://localhost/srv/in%20box"), std::optional<std::string>{"/srv/in box"}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh state whose folder is "/before", so a refused or cancelled
        // pick can be seen to leave it untouched.
        auto state = std::make_shared<AppState>(Config{});
        state->config.update([](Config& cfg) { cfg.save_dir = "/before"; });
        auto context = std::make_shared<shell::Context>();
        context->pickers.folder = [&](std::string) { return c.picked; };
        // Captures stderr so the failure's log line, and its absence in the other cases, can be
        // compared exactly.
        testing::internal::CaptureStderr();
        auto reply = *runtime::block_on(boxed(pick_save_dir(shell::App(context), state)));
        const std::string log = testing::internal::GetCapturedStderr();
        // Labels any failure in this iteration with the expected reply, so a failing case can be
        // told apart.
        SCOPED_TRACE(c.reply.ok() ? c.reply->value_or("null") : c.reply.error());
        ASSERT_EQ(reply.ok(), c.reply.ok());
        if (reply.ok()) {
            EXPECT_EQ(*reply, *c.reply);
        } else {
            EXPECT_EQ(reply.error(), c.reply.error());
        }
        EXPECT_EQ(log, c.log);
        // Only an accepted folder replaces "/before" in memory, and only then is the config file
        // written.
        EXPECT_EQ(state->config.copy().save_dir, reply.ok() && *reply ? **reply : "/before");
        EXPECT_EQ(sfs::exists(file), reply.ok() && reply->has_value());
        // Removed so the next case's existence check starts with no file.
        sfs::remove(file);
    }
}

TEST(Pickers, OneShowsAtATime) {
    test::TempHome home;
    auto state = std::make_shared<AppState>(Config{});
    state->sends.devices.set({Device{.id = "p", .name = "Pixel", .kind = "phone"}});
    auto context = std::make_shared<shell::Context>();
    std::atomic<int> files_opened{0};
    std::atomic<int> folders_opened{0};
    // Shared with the picker lambda, which captures its own copy of the pointer and signals
    // through it.
    auto shown = std::make_shared<std::promise<void>>();
    auto shown_future = shown->get_future();
    std::promise<void> close;
    // The first file picker stays open until the test closes it.
    context->pickers.files = [&files_opened, shown, closed = close.get_future().share()](
                                 std::string) -> Result<std::vector<shell::dialogs::Entry>> {
        // Only the first call blocks: it signals that the picker is up, then waits up to 60 s for
        // the test to let it go.
        if (files_opened++ == 0) {
            shown->set_value();
            closed.wait_for(std::chrono::seconds(60));
        }
        return std::vector<shell::dialogs::Entry>{};  // cancelled
    };
    const sfs::path elsewhere = home.root() / "Elsewhere";
    context->pickers.folder = [&folders_opened,
                               elsewhere](std::string) -> Result<std::optional<shell::dialogs::Entry>> {
        ++folders_opened;
        return std::optional<shell::dialogs::Entry>{elsewhere};
    };
    shell::App app(context);

    // Starts the first file picker, which blocks inside the lambda; the test then waits up to 20 s
    // for it to show.
    pick_and_send(app, state, "p", false);
    const bool opened = shown_future.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // While it shows, a second "Send a file…" and "Change…" open nothing.
    pick_and_send(app, state, "p", false);
    auto while_open = *runtime::block_on(boxed(pick_save_dir(app, state)));
    // Released before any ASSERT, so a failed assertion never leaves the picker thread waiting out
    // its full minute.
    close.set_value();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(while_open.ok()) << while_open.error();
    EXPECT_EQ(*while_open, std::nullopt);
    // Neither press opened a picker while the file picker showed: no folder picker call, and the
    // save folder is still the default.
    EXPECT_EQ(folders_opened, 0);
    EXPECT_EQ(send_state(*state, false).save_dir, (home.root() / "Downloads").string());

    // Once it has answered, the next press opens a picker again.
    std::optional<std::string> chosen;
    // The file picker is released on its own thread, so pick_save_dir may still find it busy for a
    // moment; the loop retries every 5 ms for up to 20 s until a folder comes back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!chosen && std::chrono::steady_clock::now() < deadline) {
        auto again = *runtime::block_on(boxed(pick_save_dir(app, state)));
        if (again.ok() && *again) chosen = **again;
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(chosen, elsewhere.string());
    // One folder picker and one file picker in all: the second "Send a file…" press was dropped,
    // not queued for later.
    EXPECT_EQ(folders_opened, 1);
    EXPECT_EQ(files_opened, 1);
}

TEST(SaveDir, AFailedSaveKeepsTheNewFolderInMemory) {
    test::TempHome home;
    AppState state{Config{}};
    state.config.update([](Config& c) { c.save_dir = "/old"; });
    // A folder where the file should be: the save cannot replace it.
    sfs::create_directories(config::config_path());
    // With a directory sitting at the config path the save fails, and the reply is an error.
    auto reset = *runtime::block_on(boxed(reset_save_dir(state)));
    ASSERT_FALSE(reset.ok());
    // The in-memory folder is cleared even though the save failed, so memory and the file can
    // disagree afterwards.
    EXPECT_EQ(state.config.copy().save_dir, "");
}

TEST(SendState, ItsLocksNeverMeetOtherHoldersInAnotherOrder) {
    test::TempHome home;
    AppState state{Config{}};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    // Each writer hammers one holder of the snapshot's locks until stop is set: jobs, received
    // items, devices with their error and forgetting, and the ring state.
    writers.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            auto id = job_start(state, "up", "x", 1);
            job_update(state, id, [](Job& j) { j.done = 1; });
            job_end(state, id, JobResult::success("ok"));
        }
    });
    writers.emplace_back([&] {
        for (int i = 0; !stop; ++i)
            receive::remember(state.sends, Received{.id = std::to_string(i % 30), .kind = "text"});
    });
    writers.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            // Device ids cycle over three values and the error flips every pass, so each snapshot
            // can see a different list.
            store_devices(state.sends, {Device{.id = std::to_string(i % 3), .name = "d", .kind = "phone"}});
            state.sends.devices_error.set(i % 2 ? std::optional<std::string>("e") : std::nullopt);
            // Forgets ids on the same 0 to 29 cycle that the second writer adds, so the received
            // list keeps growing and shrinking.
            receive::forget(state.sends, std::to_string(i % 30));
        }
    });
    writers.emplace_back([&] {
        while (!stop) (void)ring::ringing();
    });
    // 2000 snapshots taken while all four writers run; ring::ringing() is called here too, so the
    // ring's lock is taken alongside the snapshot's.
    for (int i = 0; i < 2000; ++i) {
        auto snapshot = send_state(state, ring::ringing());
        // Ids span thirty values, yet a snapshot never holds more than twenty received items.
        EXPECT_LE(snapshot.received.size(), 20u);
    }
    stop = true;
    for (auto& t : writers) t.join();
}

}  // namespace
}  // namespace corvane::send
