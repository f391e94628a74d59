// The CPU cost of one app-tracking cycle of the watcher with about 1000 processes on the
// machine: the first cycle reads every process, later ones list the ids and read only new
// processes. Children of our own (sleep) fill the table up to the target; one of them is
// replaced every cycle, as a busy desktop would.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "automations/watch/apps.hpp"

using namespace corvane;

extern char** environ;

namespace {

constexpr int target = 1000;
constexpr int cycles = 300;

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

int count_processes() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc"))
        if (std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0]))) ++n;
    return n;
}

pid_t start_sleeper() {
    pid_t pid = 0;
    char a0[] = "sleep", a1[] = "600";
    char* argv[] = {a0, a1, nullptr};
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main() {
    std::vector<pid_t> children;
    for (int n = count_processes(); n < target; ++n) {
        pid_t pid = start_sleeper();
        if (pid < 0) break;
        children.push_back(pid);
    }
    const int processes = count_processes();

    automations::watch::Procs procs(automations::watch::real_world());
    const automations::watch::AppFilter started{{"Firefox", "Spotify", "code"}, false};
    const automations::watch::AppFilter closed{{"Firefox"}, false};

    double t0 = cpu_ms();
    procs.step(started, closed, false);
    const double first = cpu_ms() - t0;

    std::vector<double> costs;
    for (int i = 0; i < cycles; ++i) {
        if (!children.empty()) {
            stop(children.back());
            children.back() = start_sleeper();
        }
        t0 = cpu_ms();
        procs.step(started, closed, false);
        costs.push_back(cpu_ms() - t0);
    }
    // The process table's share: listing and checking the ids alone.
    desktop::ProcTable table;
    table.refresh();
    std::vector<double> table_costs;
    for (int i = 0; i < 100; ++i) {
        t0 = cpu_ms();
        table.refresh();
        table_costs.push_back(cpu_ms() - t0);
    }
    std::sort(table_costs.begin(), table_costs.end());
    std::printf("watch_cycle: table refresh alone median %.3f ms CPU\n", table_costs[table_costs.size() / 2]);

    std::sort(costs.begin(), costs.end());
    double sum = 0;
    for (double c : costs) sum += c;
    const double mean = sum / static_cast<double>(costs.size());
    std::printf(
        "watch_cycle: %d processes, first cycle %.2f ms CPU; later cycles median %.3f ms, p95 %.3f ms, "
        "mean %.3f ms CPU (goal < 2 ms); at one cycle per 2 s that is %.4f %% of a core (goal <= 0.05 %%)\n",
        processes, first, costs[costs.size() / 2], costs[costs.size() * 95 / 100], mean, mean / 2000.0 * 100.0);

    for (pid_t pid : children)
        if (pid > 0) stop(pid);
    return 0;
}
