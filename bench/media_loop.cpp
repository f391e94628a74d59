// The media loop's cost with three players playing: CPU of this process while the loop
// runs at its real 250 ms pace (target: under 0.3% of one core), and the CPU and wall
// time of one tick (read the players, pick, compare, maybe post).
//
// The players live in a child process on a private bus, so only the loop's own work is
// counted. CORVANE_BENCH_SECONDS scales each paced run (default 60).
#include <signal.h>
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

}  // namespace

int main() {
    const char* env = std::getenv("CORVANE_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 60;

    test::TempHome home;
    test::SessionBus bus;
    // Before this process starts any thread.
    const pid_t players = test::start_playing_players();

    auto svc = std::make_unique<test::FakeService>();
    svc->on("POST", "/api/state/media", test::Reply{.status = 204, .content_type = ""});
    svc->on("GET", "/api/get", test::Reply{.body = R"({"syncedLyrics":"[00:01.00]one\n[00:02.00]two"})"});
    Config config;
    config.api_url = svc->url("/api");
    config.access_token = "token";
    auto state = std::make_shared<AppState>(config);
    media::LoopTimes settings;
    settings.lyrics_base = svc->url();

    // One tick at a time, back to back.
    {
        media::MediaLoop loop(state, settings);
        auto tick = [&]() -> runtime::Task<std::size_t> {
            co_await loop.tick();
            co_return state->live_players.copy().size();
        };
        runtime::block_on(tick());  // first post, lyrics
        const int ticks = 2000;
        const double cpu0 = cpu_seconds(), wall0 = wall_seconds();
        std::size_t seen = 0;
        for (int i = 0; i < ticks; ++i) seen = runtime::block_on(tick());
        const double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
        std::printf("media_loop: one tick with %zu players: %.3f ms CPU, %.3f ms wall (%d ticks)\n", seen,
                    cpu / ticks * 1e3, wall / ticks * 1e3, ticks);
    }

    // The paced runs go without the fake service, whose threads wake on their own: the
    // lyrics are cached by now, and the once-a-minute post fails at once, which counts as
    // sent. The process's idle cost is measured first and taken off.
    svc.reset();
    // For scale: an empty 250 ms tick, which costs only the timer's wake-up.
    auto empty_ticks = []() -> runtime::Task<void> {
        runtime::Interval tick(std::chrono::milliseconds(250));
        for (;;) co_await tick.tick();
    };
    enum class Run { idle, empty_ticks, loop };
    auto measure = [&](Run run) {
        const double cpu0 = cpu_seconds(), wall0 = wall_seconds();
        runtime::block_on([&]() -> runtime::Task<void> {
            // The references need less time than the loop's run.
            const auto span = std::chrono::seconds(run == Run::loop ? seconds : std::max(5, seconds / 4));
            if (run == Run::loop) co_await (media::run_loop(state, settings) || runtime::sleep(span));
            else if (run == Run::empty_ticks) co_await (empty_ticks() || runtime::sleep(span));
            else co_await runtime::sleep(span);
        }());
        return std::pair{cpu_seconds() - cpu0, wall_seconds() - wall0};
    };
    const auto [idle_cpu, idle_wall] = measure(Run::idle);
    const auto [empty_cpu, empty_wall] = measure(Run::empty_ticks);
    std::printf("media_loop: for scale, an empty 250 ms tick costs %.3f%% of one core here\n",
                (empty_cpu - idle_cpu * empty_wall / idle_wall) / empty_wall * 100.0);
    const auto [cpu, wall] = measure(Run::loop);
    const double loop_cpu = cpu - idle_cpu * wall / idle_wall;
    std::printf(
        "media_loop: paced run %.1f s: process %.3f%% of one core, idle %.3f%%; the loop %.3f%% of one core "
        "(target < 0.3%%), %.3f ms CPU per tick\n",
        wall, cpu / wall * 100.0, idle_cpu / idle_wall * 100.0, loop_cpu / wall * 100.0,
        loop_cpu / (wall / 0.25) * 1e3);

    kill(players, SIGTERM);
    waitpid(players, nullptr, 0);
    return 0;
}
