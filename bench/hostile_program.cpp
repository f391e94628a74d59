// The real program fed the two hostile inputs from outside: the lyrics reply of a stand-in
// lyrics service holds one LRC line of 20,000 time tags and 100,000 characters, and the
// feed brings a Markdown message of 25,000 list markers and 60,000 emphasis openers. It
// must stay responsive and small: prints how long until the track is posted with its
// lyrics and the message is shown, how long the message after it takes, and the program's
// peak memory, beside a run with ordinary inputs of the same kinds.
//
// Runs the program under Xvfb, on a private bus with a fake player and a fake notification
// server, against the fake service.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/json/json.hpp"
#include "support/fake_mpris.hpp"
#include "support/fake_notification_server.hpp"
#include "support/fake_service.hpp"
#include "support/program.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

using namespace corvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A field of /proc/{pid}/status in KiB ("VmHWM", "VmRSS"); 0 when unreadable.
long status_kib(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Run {
    double posted = -1;  // seconds until the track was posted with lyrics
    std::size_t lyric_lines = 0;
    double shown = -1;  // seconds until the first message was shown
    std::size_t body_bytes = 0;
    double next_shown = -1;  // seconds until the message after it was shown
    long peak_kib = 0, end_kib = 0;
};

// One run of the program: hostile inputs, or ordinary ones of the same kinds.
Run run(bool hostile) {
    test::TempHome home;
    test::SessionBus bus;
    test::Xvfb display;
    test::FakeNotificationServer notifications;
    test::FakeService svc;
    test::FakeMpris player("hostile");

    const std::string lrc =
        hostile ? repeat("[0:1]", 20'000) + std::string(100'000, 'x') : "[00:01.00]One\n[00:02.00]Two\n";
    svc.on("GET", "/api/get", test::Reply{.body = json::compact(json::Json{{"syncedLyrics", lrc}})});
    const std::string markdown = hostile ? repeat("- ", 25'000) + repeat("*a", 60'000) : "- **one**\n- two";
    const json::Json first = {
        {"event", "message"}, {"sequence_id", "first"}, {"title", "First"}, {"markdown", true}, {"message", markdown}};
    const json::Json next = {{"event", "message"}, {"sequence_id", "next"}, {"title", "Next"}, {"message", "ok"}};
    auto waits = std::make_shared<std::atomic<int>>(0);
    svc.on("GET", "/notifications/wait", [=](const test::Recorded&) {
        switch (++*waits) {
            case 1:
                return test::Reply{.body = json::compact(json::Json{{"events", {first}}, {"next", 1}})};
            case 2:
                return test::Reply{.body = json::compact(json::Json{{"events", {next}}, {"next", 2}})};
            default:
                return test::Reply{.body = R"({"events": []})", .delay = 5s};
        }
    });
    svc.on("POST", "/state/media", test::Reply{.status = 204});
    svc.on("POST", "/device/ping", test::Reply{.status = 204});

    Config config = test::signed_in(svc);
    config.automations = false;
    test::write_config(config);

    test::FakeTrack track;
    track.title = "Long Song";
    track.artists = {"Someone"};
    track.length_us = 240'000'000;
    player.play(track);

    Run result;
    const auto start = Clock::now();
    test::Program program(home.root() / "program.log", {.env = {{"CORVANE_LYRICS_URL", svc.url()}}});
    const pid_t pid = program.pid();

    auto shown = [&](const std::string& title) {
        for (std::size_t n = 1;; ++n) {
            auto call = notifications.wait_for_notify(n, 30s);
            if (call.summary == title) return call;
        }
    };
    const auto first_call = shown("First");
    result.shown = since(start);
    result.body_bytes = first_call.body.size();
    (void)shown("Next");
    result.next_shown = since(start);
    for (auto deadline = start + 30s; Clock::now() < deadline && result.posted < 0; std::this_thread::sleep_for(20ms)) {
        for (const auto& r : svc.requests()) {
            if (r.method != "POST" || r.path != "/state/media") continue;
            auto body = json::parse(r.body);
            if (body && body->contains("lyrics") && (*body)["lyrics"].is_array()) {
                result.posted = since(start);
                result.lyric_lines = (*body)["lyrics"].size();
            }
        }
    }
    result.peak_kib = status_kib(pid, "VmHWM");
    result.end_kib = status_kib(pid, "VmRSS");
    return result;
}

}  // namespace

int main() {
    bool ok = true;
    long ordinary_peak = 0;
    for (bool hostile : {false, true}) {
        const Run r = run(hostile);
        std::printf(
            "program, %-8s inputs: track posted with %zu lyrics lines after %.2f s; message shown (%zu bytes "
            "of body) after %.2f s, the next one after %.2f s; peak memory %.1f MiB, at the end %.1f MiB\n",
            hostile ? "hostile" : "ordinary", r.lyric_lines, r.posted, r.body_bytes, r.shown, r.next_shown,
            r.peak_kib / 1024.0, r.end_kib / 1024.0);
        if (!hostile) ordinary_peak = r.peak_kib;
        ok = ok && r.posted >= 0;
        if (hostile) {
            std::printf("program: the hostile inputs add %.1f MiB to the peak\n",
                        (r.peak_kib - ordinary_peak) / 1024.0);
        }
    }
    return ok ? 0 : 1;
}
