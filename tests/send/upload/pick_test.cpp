// Picking files and sending them: the picker is the shell's seam, played by the test;
// batches against the fake service; the tray's result notes on a fake notification
// server.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/app_state.hpp"
#include "send/pick.hpp"
#include "support/gate.hpp"
#include "support/fake_notification_server.hpp"
#include "support/fake_service.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

namespace corvane::send {
namespace {

using namespace std::chrono_literals;
using test::Reply;
namespace sfs = std::filesystem;
using shell::dialogs::Address;
using shell::dialogs::Entry;

using test::Gate;

// Polls pred every 5 ms and returns true as soon as it holds, or false once the timeout (20 s by
// default) has passed, so a stuck send fails an ASSERT instead of hanging the test.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class Pick : public testing::Test {
protected:
    // A signed-in state with two known devices, and a files picker that hands out queued answers
    // in order.
    void SetUp() override {
        Config config;
        config.api_url = svc.url("/api");
        config.access_token = "acc";
        state = std::make_shared<AppState>(config);
        state->sends.devices.set({
            Device{.id = "phone", .name = "Pixel", .kind = "phone"},
            Device{.id = "web", .name = "Chrome", .kind = "web"},
        });
        auto context = std::make_shared<shell::Context>();
        // Takes the mutex because the picker can run while the test thread queues answers or reads
        // titles; each call records its title and pops the front answer.
        context->pickers.files = [this](std::string title) -> Result<std::vector<Entry>> {
            std::lock_guard lock(mutex);
            titles.push_back(title);
            auto next = std::move(answers.front());
            answers.erase(answers.begin());
            return next;
        };
        app = shell::App(context);
    }

    // Writes a small file under the test home so each upload has real content, and returns its
    // path for use as a picker entry.
    sfs::path file(const std::string& name) {
        auto p = home.root() / name;
        std::ofstream(p) << "content of " << name;
        return p;
    }

    // The picker's next answer: these files (none: cancelled).
    void answer(std::vector<Entry> entries) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(entries));
    }

    std::vector<Job> rows() const { return state->sends.jobs.copy(); }
    // True once at least n rows have left "running", whether done or failed.
    bool ended(std::size_t n) const {
        auto r = rows();
        std::size_t count = 0;
        for (const auto& j : r) count += j.state != "running";
        return count >= n;
    }

    test::TempHome home;
    test::FakeService svc;
    std::shared_ptr<AppState> state;
    shell::App app;
    std::mutex mutex;
    std::vector<std::string> titles;
    std::vector<std::vector<Entry>> answers;
};

// Picks 25 files; only the first twenty are sent, in pick order, each in its own request.
TEST_F(Pick, TwentyOfTwentyFivePickedFilesGoOneAfterAnother) {
    std::vector<Entry> picked;
    for (int i = 0; i < 25; ++i) picked.push_back(file("f" + std::to_string(i) + ".txt"));
    answer(picked);
    svc.on("POST", "/api/transfers", Reply{});
    pick_and_send(app, state, "phone", false);
    // Waits for all twenty requests, then for the row for f19.txt to be done, before the request
    // list is read whole.
    ASSERT_TRUE(svc.wait_for_requests(20));
    ASSERT_TRUE(wait_until([&] {
        auto r = rows();
        return !r.empty() && r.back().label == "f19.txt to Pixel" && r.back().state == "done";
    }));
    auto requests = svc.requests();
    ASSERT_EQ(requests.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(requests[i].header("X-Filename"), "f" + std::to_string(i) + ".txt");
    auto r = rows();
    ASSERT_EQ(r.size(), 6u);  // finished rows beyond six are dropped
    EXPECT_EQ(r.back().label, "f19.txt to Pixel");
    EXPECT_EQ(r.back().state, "done");
    EXPECT_EQ(r.back().message, "Sent to Pixel");
    // One picker, titled with the device name, serves the whole batch.
    EXPECT_EQ(titles, std::vector<std::string>{"Send to Pixel"});
}

TEST_F(Pick, ManyBatchesAtOnceSendAFewFilesAtATime) {
    // Each upload holds a connection and an open file while it runs: of six batches
    // picked one after another, four send and two wait, their rows already listed.
    constexpr int kBatches = 6;
    // Every POST blocks on the gate, so uploads that have started stay in flight until it opens.
    Gate opening;
    auto gate = opening.future();
    svc.on("POST", "/api/transfers", [gate](const test::Recorded&) {
        gate.wait();
        return Reply{};
    });
    for (int i = 0; i < kBatches; ++i) {
        answer({file("b" + std::to_string(i) + ".txt")});
        pick_and_send(app, state, "phone", false);
        // The next press comes once this picker has answered: one picker shows at a time.
        ASSERT_TRUE(wait_until([&] { return rows().size() == static_cast<std::size_t>(i + 1); }));
    }
    // Four uploads run at once while the other two wait in the uploads queue; the request count
    // stays at four until the gate opens.
    ASSERT_TRUE(svc.wait_for_requests(4));
    ASSERT_TRUE(wait_until([&] { return state->sends.uploads.waiting() == 2; }));
    EXPECT_EQ(svc.request_count(), 4u);
    EXPECT_EQ(rows().size(), static_cast<std::size_t>(kBatches));
    opening.open();
    // Once the gate opens, all six rows end and each names the device.
    ASSERT_TRUE(wait_until([&] { return ended(kBatches); }));
    for (const auto& row : rows()) EXPECT_EQ(row.message, "Sent to Pixel") << row.label;
    EXPECT_EQ(svc.request_count(), static_cast<std::size_t>(kBatches));
}

TEST_F(Pick, ABatchStopsAtTheFirstFailure) {
    answer({file("a.txt"), file("b.txt"), file("c.txt")});
    // The first file's upload succeeds and the second gets a 500.
    svc.once("POST", "/api/transfers", Reply{});
    svc.once("POST", "/api/transfers", Reply{.status = 500});
    pick_and_send(app, state, "web", false);
    ASSERT_TRUE(wait_until([&] { return ended(2); }));
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    // The "web" device is named "your browser" in rows and picker titles.
    EXPECT_EQ(r[0].label, "a.txt to your browser");
    EXPECT_EQ(r[0].message, "Sent to your browser");
    EXPECT_EQ(r[1].state, "failed");
    EXPECT_EQ(r[1].message, "Something went wrong (error 500). Try again.");
    EXPECT_EQ(titles, std::vector<std::string>{"Send to your browser"});
    // The batch ended with the failure: the third file never went.
    EXPECT_EQ(svc.request_count(), 2u);
}

TEST_F(Pick, ACancelledPickerSendsNothing) {
    answer({});
    answer({file("only.txt")});
    svc.on("POST", "/api/transfers", Reply{});
    // A device id that is not in the list is named "your device".
    pick_and_send(app, state, "nobody", false);
    // Waits until the first picker has been asked before pressing again; a press while a picker
    // still shows opens nothing.
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        return titles.size() == 1;
    }));
    pick_and_send(app, state, "nobody", false);
    ASSERT_TRUE(wait_until([&] { return ended(1); }));
    // Only the second picker's file has a row: a cancelled picker never makes one.
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].label, "only.txt to your device");
    EXPECT_EQ(titles, (std::vector<std::string>{"Send to your device", "Send to your device"}));
}

TEST_F(Pick, EntriesThatAreNoFilesOfThisComputerAreSkipped) {
    const sfs::path spaced = file("two words.txt");
    // An sftp address, a plain path, a file URI with no host and a %20 in its name, and a file URI
    // with host "elsewhere": only the plain path and the hostless URI are sent, in the order
    // picked.
    answer({Address{"sftp://nas/share/remote.txt"}, file("plain.txt"),
            Address{"file://" + home.root().string() + "/two%20words.txt"},
            Address{"file://elsewhere" + home.root().string() + "/plain.txt"}});
    svc.on("POST", "/api/transfers", Reply{});
    pick_and_send(app, state, "phone", false);
    ASSERT_TRUE(wait_until([&] { return ended(2); }));
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].label, "plain.txt to Pixel");
    EXPECT_EQ(r[1].label, spaced.filename().string() + " to Pixel");
    EXPECT_EQ(r[1].state, "done");
    EXPECT_EQ(svc.request_count(), 2u);
}

class TrayPick : public Pick {
protected:
    // One session bus and one notification server serve every test of the suite; they are created
    // before the first test and reset after the last, in reverse order.
    static void SetUpTestSuite() {
        bus = std::make_unique<test::SessionBus>();
        notes = std::make_unique<test::FakeNotificationServer>();
    }
    static void TearDownTestSuite() {
        notes.reset();
        bus.reset();
    }
    static inline std::unique_ptr<test::SessionBus> bus;
    static inline std::unique_ptr<test::FakeNotificationServer> notes;
};

TEST_F(TrayPick, TheOutcomeIsOneNoteUnderOneKey) {
    svc.on("POST", "/api/transfers", Reply{});
    answer({file("one.txt")});
    // The last argument true makes the outcome a tray note; one file gives "Sent to Pixel" with an
    // empty body.
    pick_and_send(app, state, "phone", true);
    auto one = notes->wait_for_notify(1);
    EXPECT_EQ(one.summary, "Sent to Pixel");
    EXPECT_EQ(one.body, "");

    answer({file("x.txt"), file("y.txt"), file("z.txt")});
    pick_and_send(app, state, "phone", true);
    auto three = notes->wait_for_notify(2);
    EXPECT_EQ(three.summary, "Sent 3 files to Pixel");
    // The three-file batch's note carries the first note's id as replaces_id, so the tray shows
    // one note for these sends.
    EXPECT_EQ(three.replaces_id, one.id);

    // The queued 429 answers the first file, so the batch fails and the note carries the text for
    // too many requests.
    svc.once("POST", "/api/transfers", Reply{.status = 429});
    answer({file("p.txt"), file("q.txt")});
    pick_and_send(app, state, "phone", true);
    auto failed = notes->wait_for_notify(3);
    EXPECT_EQ(failed.summary, "Couldn't send it");
    EXPECT_EQ(failed.body, "That's a lot of sending. Wait a minute and try again.");
}

}  // namespace
}  // namespace corvane::send
