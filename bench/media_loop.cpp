// The media loop's cost with three players playing: CPU of this process while the loop
// runs at its real 250 ms pace (target: under 0.3% of one core), and the CPU and wall
// time of one tick (read the players, pick, compare, maybe post).
//
// The players live in a child process on a private bus, so only the loop's own work is
// counted. CORVANE_BENCH_SECONDS scales the paced run (default 60).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "media/loop.hpp"
#include "support/fake_mpris.hpp"
#include "support/fake_service.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

using namespace corvane;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs three playing players until the parent goes away.
[[noreturn]] void run_players(int ready_fd) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    test::FakeMpris spotify("spotify", "Spotify");
    test::FakeMpris vlc("vlc", "VLC media player");
    test::FakeMpris firefox("firefox.instance_1_23", "Mozilla Firefox");
    spotify.play({"Song One", {"Band"}, "Album", "https://img/1.jpg", 215'000'000}, 10'000'000);
    vlc.play({"Song Two", {"Other"}, "Album", {}, 180'000'000}, 20'000'000);
    firefox.play({"Video", {"Channel"}, {}, {}, 600'000'000}, 30'000'000);
    for (auto* p : {&spotify, &vlc, &firefox}) p->advance_position();
    if (write(ready_fd, "r", 1) != 1) _exit(1);
    for (;;) pause();
}

}  // namespace

int main() {
    const char* env = std::getenv("CORVANE_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 60;

    test::TempHome home;
    test::SessionBus bus;
    int ready[2];
    if (pipe(ready) != 0) return 1;
    // Fork before this process starts any thread.
    const pid_t players = fork();
    if (players == 0) run_players(ready[1]);
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1) return 1;

    test::FakeService svc;
    svc.on("POST", "/api/state/media", test::Reply{.status = 204, .content_type = ""});
    svc.on("GET", "/api/get", test::Reply{.body = R"({"syncedLyrics":"[00:01.00]one\n[00:02.00]two"})"});
    Config config;
    config.api_url = svc.url("/api");
    config.access_token = "token";
    auto state = std::make_shared<AppState>(config);
    media::LoopSettings settings;
    settings.lyrics_base = svc.url();

    // One tick at a time, back to back.
    {
        media::platform::Mpris mpris;
        media::MediaLoop loop(state, settings);
        runtime::block_on(loop.step(media::platform::sessions(mpris)));  // first post, lyrics
        const int ticks = 2000;
        const double cpu0 = cpu_seconds(), wall0 = wall_seconds();
        std::size_t seen = 0;
        for (int i = 0; i < ticks; ++i) {
            auto sessions = media::platform::sessions(mpris);
            seen = sessions.size();
            runtime::block_on(loop.step(std::move(sessions)));
        }
        const double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
        std::printf("media_loop: one tick with %zu players: %.3f ms CPU, %.3f ms wall (%d ticks)\n", seen,
                    cpu / ticks * 1e3, wall / ticks * 1e3, ticks);
    }

    // The loop at its own pace.
    const std::size_t requests0 = svc.request_count();
    const double cpu0 = cpu_seconds(), wall0 = wall_seconds();
    runtime::block_on([&]() -> runtime::Task<void> {
        co_await (media::run_loop(state, settings) || runtime::sleep(std::chrono::seconds(seconds)));
    }());
    const double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
    std::printf("media_loop: paced run %.1f s: %.3f s CPU = %.3f%% of one core (target < 0.3%%), %zu requests\n",
                wall, cpu, cpu / wall * 100.0, svc.request_count() - requests0);

    kill(players, SIGTERM);
    waitpid(players, nullptr, 0);
    return 0;
}
