// Received files seen from outside: the real program, signed in against the fake
// service under Xvfb, on a private session bus with the fake notification server, and
// with a small limit of open descriptors. One feed reply brings hundreds of files; what
// counts is what the user finds: every file saved whole, no part file left, the program
// alive, and its descriptors well below the limit throughout.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/endpoints.hpp"
#include "support/fake_notification_server.hpp"
#include "support/fake_service.hpp"
#include "support/program.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Open descriptors of a process now; 0 when it is gone.
std::size_t open_descriptors(pid_t pid) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

std::string content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bytes of file i: its number, repeated up to a size that differs per file.
std::string file_bytes(int i) {
    const std::string mark = "<" + std::to_string(i) + ">";
    std::string out;
    while (out.size() < 3000 + static_cast<std::size_t>(i) * 7) out += mark;
    return out;
}

// The program keeps the limit it was started with; transfers going a few at a time keep
// it far from the limit whether that is 256 or the desktop's usual 1024.
class SevenHundredFiles : public ::testing::TestWithParam<rlim_t> {};

TEST_P(SevenHundredFiles, InOneFeedReplyAllLandWithFewDescriptors) {
    constexpr int kFiles = 700;
    const rlim_t limit = GetParam();
    test::TempHome home;
    test::SessionBus bus;
    test::Xvfb display;
    test::FakeNotificationServer notifications;
    test::FakeService svc;
    test::serve_at_rest(svc, 2s);

    json events = json::array();
    for (int i = 0; i < kFiles; ++i) {
        const std::string id = "f" + std::to_string(i);
        const std::string body = file_bytes(i);
        events.push_back({{"event", "send"},
                          {"id", id},
                          {"kind", "file"},
                          {"from", {{"kind", "phone"}, {"name", "Pixel"}}},
                          {"file", {{"name", "photo " + std::to_string(i) + ".bin"}, {"size", body.size()}}},
                          {"transfer", id}});
        svc.on("GET", "/transfers/" + id + "/file",
               test::Reply{.body = body, .content_type = "application/octet-stream"});
    }
    auto served = std::make_shared<std::atomic<bool>>(false);
    const std::string reply = json{{"events", events}, {"next", 1}}.dump();
    svc.on("GET", std::string(endpoints::notifications_wait), [served, reply](const test::Recorded&) {
        if (!served->exchange(true)) return test::Reply{.body = reply};
        return test::Reply{.body = R"({"events":[],"next":1})", .delay = 2s};
    });

    const fs::path saved = home.root() / "Received";
    Config config = test::signed_in(svc);
    config.save_dir = saved.string();
    config.automations = false;
    test::write_config(config);
    // Soft and hard alike, so the program cannot raise it.
    test::Program program(home.root() / "program.log", {.open_files = std::make_pair(limit, limit)});

    auto landed = [&] {
        std::error_code ec;
        std::size_t n = 0;
        for (fs::directory_iterator it(saved, ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    };
    std::size_t most = 0;
    const auto end = std::chrono::steady_clock::now() + 180s;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        most = std::max(most, open_descriptors(program.pid()));
        if (waitpid(program.pid(), &status, WNOHANG) != 0) break;
        if (notifications.notifies().size() >= static_cast<std::size_t>(kFiles) && landed() == kFiles) break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(waitpid(program.pid(), &status, WNOHANG), 0) << "the program ended:\n" << program.errors();

    // Every file whole, under its own name, and nothing else in the folder.
    for (int i = 0; i < kFiles; ++i) {
        const fs::path file = saved / ("photo " + std::to_string(i) + ".bin");
        ASSERT_EQ(content(file), file_bytes(i)) << file << "\n" << program.errors();
    }
    EXPECT_EQ(landed(), static_cast<std::size_t>(kFiles)) << "part files left behind";
    EXPECT_LT(most, limit / 2) << "descriptors open at the most";
    std::printf("open descriptors at the most: %zu\n", most);
    EXPECT_EQ(program.errors().find("Too many open files"), std::string::npos) << program.errors();
}

INSTANTIATE_TEST_SUITE_P(ReceivedFiles, SevenHundredFiles, ::testing::Values(rlim_t{256}, rlim_t{1024}),
                         [](const auto& info) { return "Limit" + std::to_string(info.param); });

TEST(ReceivedFiles, ANameThatReadsBackwardsIsSavedWithoutItsControls) {
    // "holiday\u202Egnp.sh" would show as "holidayhs.png".
    test::TempHome home;
    test::SessionBus bus;
    test::Xvfb display;
    test::FakeNotificationServer notifications;
    test::FakeService svc;
    test::serve_at_rest(svc, 2s);
    const json item = {{"event", "send"},
                       {"id", "b1"},
                       {"kind", "file"},
                       {"from", {{"kind", "phone"}, {"name", "Pixel"}}},
                       {"file", {{"name", "holiday\u202Egnp.sh"}, {"size", 4}}},
                       {"transfer", "b1"}};
    svc.on("GET", "/transfers/b1/file", test::Reply{.body = "#!sh", .content_type = "application/octet-stream"});
    auto served = std::make_shared<std::atomic<bool>>(false);
    const std::string reply = json{{"events", {item}}, {"next", 1}}.dump();
    svc.on("GET", std::string(endpoints::notifications_wait), [served, reply](const test::Recorded&) {
        if (!served->exchange(true)) return test::Reply{.body = reply};
        return test::Reply{.body = R"({"events":[],"next":1})", .delay = 2s};
    });
    const fs::path saved = home.root() / "Received";
    Config config = test::signed_in(svc);
    config.save_dir = saved.string();
    config.automations = false;
    test::write_config(config);
    test::Program program(home.root() / "program.log");

    // The saved-file note is the first one that names the file.
    test::NotifyCall note;
    for (std::size_t n = 1; note.summary.find("holiday") == std::string::npos; ++n)
        note = notifications.wait_for_notify(n, 60s);
    EXPECT_EQ(note.summary, "holidaygnp.sh");
    EXPECT_EQ(content(saved / "holidaygnp.sh"), "#!sh") << program.errors();
}

}  // namespace
}  // namespace corvane
