// The whole program at rest, measured from outside as a user's machine would see it: the
// real binary, signed in against a fake service that holds the feed's long poll open (and
// answers it after 50 s, as the service does), three MPRIS players playing with advancing
// positions on a private bus, the main window shown under Xvfb. After a settling time the
// program is measured over a span; then the window is closed (hidden to the tray) and the
// same is measured again.
//
// Absolute figures swing between runs and between machines, so each span also measures a
// yardstick started beside the program (bench/yardstick/player_poll.c: a bare GLib loop
// reading one player's Position over GDBus every 250 ms, the least a media tick needs) and
// the program's figures are printed as ratios to it. Wake-ups are the context switches of
// all live threads. Goals: hidden, wake-ups and CPU each at most 1.5x the yardstick's;
// shown, CPU at most 3x. Each span is also sampled every second, and the median second
// is printed beside the totals: stalls of the machine land on either process at random
// and can move a span's totals severalfold. PSS of the program's own process is printed
// with the part of it that is private.
//
// CORVANE_BENCH_SECONDS sets the measuring span (default 60), CORVANE_BENCH_SETTLE the
// settling time (default 15), CORVANE_BENCH_RUNS how many times the program is started
// (default 1; with more, the medians are printed too), CORVANE_BENCH_PROGRAM another build
// of the program to measure (an older one, say, for a before-and-after in the same way).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/fake_mpris.hpp"
#include "support/fake_service.hpp"
#include "support/process.hpp"
#include "support/program.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

int env_int(const char* name, int fallback, int least) {
    const char* v = std::getenv(name);
    return v ? std::max(least, std::atoi(v)) : fallback;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fields of a /proc stat file after the command name, so that field 3 (the state)
// is at index 0.
std::vector<std::string> stat_fields(const fs::path& path) {
    std::string text = read_text(path);
    auto close = text.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream in(text.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    return fields;
}

std::string comm_of(const fs::path& dir) {
    std::string c = read_text(dir / "comm");
    while (!c.empty() && c.back() == '\n') c.pop_back();
    return c;
}

// One "Name:  123 kB" line of /proc/PID/smaps_rollup, summed over the names given.
long long rollup_kib(int pid, std::initializer_list<const char*> names) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    long long sum = 0;
    for (std::string line; std::getline(in, line);) {
        for (const char* name : names) {
            if (line.rfind(name, 0) == 0) sum += std::atoll(line.c_str() + std::strlen(name));
        }
    }
    return sum;
}

long long pss_kib(int pid) { return rollup_kib(pid, {"Pss:"}); }

// The descendants of `pid` (WebKit's web and network processes).
std::vector<int> descendants(int pid) {
    std::map<int, std::vector<int>> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto f = stat_fields(entry.path() / "stat");
        if (f.size() > 1) children[std::atoi(f[1].c_str())].push_back(std::atoi(name.c_str()));
    }
    std::vector<int> out, todo{pid};
    while (!todo.empty()) {
        int p = todo.back();
        todo.pop_back();
        for (int c : children[p]) {
            out.push_back(c);
            todo.push_back(c);
        }
    }
    return out;
}

// Per thread: CPU time in ns (from schedstat, finer than stat's clock ticks) and context
// switches.
struct ThreadSample {
    long long ns = 0;
    long long switches = 0;
};
std::map<int, std::pair<std::string, ThreadSample>> threads_of(int pid) {
    std::map<int, std::pair<std::string, ThreadSample>> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        ThreadSample s;
        std::ifstream(entry.path() / "schedstat") >> s.ns;
        std::ifstream in(entry.path() / "status");
        for (std::string line; std::getline(in, line);) {
            if (line.find("ctxt_switches:") != std::string::npos)
                s.switches += std::atoll(line.c_str() + line.find(':') + 1);
        }
        const int tid = std::atoi(entry.path().filename().c_str());
        // The main thread is the GTK thread; the others are named after their program too.
        out[tid] = {tid == pid ? "main" : comm_of(entry.path()), s};
    }
    return out;
}

struct Figures {
    double cpu_percent = 0;
    double wakeups_per_s = 0;
    double pss_mib = 0;
    double private_mib = 0;  // the pages no other process shares
    double children_pss_mib = 0;
    std::string by_thread;
    std::string load;  // the machine's load averages at the end of the span
    // The median of the span's one-second CPU times, in ms: a typical second, without the
    // stalls of the machine this runs on (a few a minute here, charged to whichever
    // thread is running, tens of ms each), which land on the program and the yardstick
    // at random and move the span's totals more than the work does.
    double typical_ms = 0;
};

// One process at one moment.
struct Sample {
    std::map<int, std::pair<std::string, ThreadSample>> threads;
};

Sample sample(int pid) { return {threads_of(pid)}; }

long long cpu_ns(const Sample& s) {
    long long ns = 0;
    for (const auto& [tid, named] : s.threads) ns += named.second.ns;
    return ns;
}

Figures figures(const Sample& s0, const Sample& s1, double wall) {
    Figures f;
    std::map<std::string, ThreadSample> by_name;
    for (const auto& [tid, named] : s1.threads) {
        ThreadSample before;
        if (auto it = s0.threads.find(tid); it != s0.threads.end()) before = it->second.second;
        ThreadSample& s = by_name[named.first];
        s.ns += named.second.ns - before.ns;
        s.switches += named.second.switches - before.switches;
    }
    long long switches = 0, ns = 0;
    std::ostringstream out;
    for (const auto& [name, s] : by_name) {
        switches += s.switches;
        ns += s.ns;
        if (s.ns == 0 && s.switches == 0) continue;
        char line[160];
        std::snprintf(line, sizeof line, " %s %.3f%%/%.1f", name.c_str(),
                      static_cast<double>(s.ns) / 1e9 / wall * 100.0, static_cast<double>(s.switches) / wall);
        out << line;
    }
    f.wakeups_per_s = static_cast<double>(switches) / wall;
    // From the threads' run times in nanoseconds: the yardstick runs a few clock ticks a
    // minute, too few to count in ticks. A thread that ended within the span is missed;
    // the blocking pool's threads linger for 30 s, so few do.
    f.cpu_percent = static_cast<double>(ns) / 1e9 / wall * 100.0;
    f.by_thread = out.str();
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The median of one-second CPU times (ms) from a series of samples a second apart. A
// thread that ends between two samples takes its time with it; that second reads low.
double typical_ms(const std::vector<long long>& ns) {
    std::vector<double> seconds;
    for (std::size_t i = 1; i < ns.size(); ++i) seconds.push_back(static_cast<double>(ns[i] - ns[i - 1]) / 1e6);
    return seconds.empty() ? 0 : median(seconds);
}

// The program and the yardstick over the same span, sampled every second for the typical
// second.
std::pair<Figures, Figures> measure(int pid, int yardstick, int seconds) {
    const Sample p0 = sample(pid), y0 = sample(yardstick);
    const auto w0 = std::chrono::steady_clock::now();
    std::vector<long long> p_ns{cpu_ns(p0)}, y_ns{cpu_ns(y0)};
    for (int i = 1; i < seconds; ++i) {
        std::this_thread::sleep_until(w0 + std::chrono::seconds(i));
        p_ns.push_back(cpu_ns(sample(pid)));
        y_ns.push_back(cpu_ns(sample(yardstick)));
    }
    std::this_thread::sleep_until(w0 + std::chrono::seconds(seconds));
    const Sample p1 = sample(pid), y1 = sample(yardstick);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    p_ns.push_back(cpu_ns(p1));
    y_ns.push_back(cpu_ns(y1));

    Figures f = figures(p0, p1, wall);
    f.typical_ms = typical_ms(p_ns);
    f.pss_mib = static_cast<double>(pss_kib(pid)) / 1024.0;
    f.private_mib = static_cast<double>(rollup_kib(pid, {"Private_Clean:", "Private_Dirty:"})) / 1024.0;
    for (int c : descendants(pid)) f.children_pss_mib += static_cast<double>(pss_kib(c)) / 1024.0;
    // Other work on the machine moves both figures; the ratios hold better, but say how busy it was.
    std::istringstream loadavg(read_text("/proc/loadavg"));
    for (int i = 0; i < 3 && loadavg; ++i) {
        std::string v;
        loadavg >> v;
        f.load += (i ? " " : "") + v;
    }
    Figures y = figures(y0, y1, wall);
    y.typical_ms = typical_ms(y_ns);
    return {f, y};
}

// The program's main window on the X server, found by its title.
class Display {
public:
    Display() {
        for (int attempt = 0;; ++attempt) {
            c_ = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(c_)) break;
            xcb_disconnect(c_);
            if (attempt == 50) throw std::runtime_error("cannot reach the X server");
            std::this_thread::sleep_for(100ms);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        net_wm_name_ = atom("_NET_WM_NAME");
        utf8_ = atom("UTF8_STRING");
        protocols_ = atom("WM_PROTOCOLS");
        delete_ = atom("WM_DELETE_WINDOW");
    }
    ~Display() { xcb_disconnect(c_); }

    std::optional<xcb_window_t> find(const std::string& title) {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* p =
                xcb_get_property_reply(c_, xcb_get_property(c_, 0, kids[i], net_wm_name_, utf8_, 0, 256), nullptr);
            if (!p) continue;
            std::string name(static_cast<const char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p));
            if (name == title) found = kids[i];
            free(p);
        }
        free(tree);
        return found;
    }

    bool viewable(xcb_window_t w) {
        auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        if (!a) return false;
        bool v = a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return v;
    }

    // What a window manager sends when the user closes the window.
    void close(xcb_window_t w) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = protocols_;
        e.data.data32[0] = delete_;
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(r);
        return a;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_atom_t net_wm_name_, utf8_, protocols_, delete_;
};

template <class F>
bool wait_until(F done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

double ratio(double program, double yardstick) { return yardstick > 0 ? program / yardstick : 0; }

struct Ratios {
    double cpu = 0;
    double wakeups = 0;
    double typical_cpu = 0;
};

Ratios print(const char* what, const Figures& f, const Figures& y, double cpu_goal, double wakeup_goal) {
    const Ratios r{ratio(f.cpu_percent, y.cpu_percent), ratio(f.wakeups_per_s, y.wakeups_per_s),
                   ratio(f.typical_ms, y.typical_ms)};
    std::printf("at_rest: %s: CPU %.2fx the yardstick's (goal <= %.1fx), wake-ups %.2fx", what, r.cpu, cpu_goal,
                r.wakeups);
    if (wakeup_goal > 0) std::printf(" (goal <= %.1fx)", wakeup_goal);
    std::printf("\n");
    std::printf(
        "at_rest:   program %.3f%% of one core, %.1f wake-ups/s; yardstick %.3f%%, %.1f wake-ups/s; PSS %.1f MiB (%.1f "
        "MiB of it private), WebKit's processes %.1f MiB\n",
        f.cpu_percent, f.wakeups_per_s, y.cpu_percent, y.wakeups_per_s, f.pss_mib, f.private_mib, f.children_pss_mib);
    std::printf("at_rest:   by thread (CPU %%/switches per s):%s; the yardstick's:%s\n", f.by_thread.c_str(),
                y.by_thread.c_str());
    std::printf("at_rest:   a typical second: program %.2f ms of CPU, yardstick %.2f ms: %.2fx\n", f.typical_ms,
                y.typical_ms, r.typical_cpu);
    std::printf("at_rest:   load average %s\n", f.load.c_str());
    std::fflush(stdout);
    return r;
}

// The yardstick, reading the first fake player's position.
test::Child start_yardstick() {
    test::Child child = test::spawn_child({CORVANE_YARDSTICK, "org.mpris.MediaPlayer2.spotify"}, true);
    if (test::read_line(child.out_fd, 10'000) != "ready") throw std::runtime_error("the yardstick did not start");
    return child;
}

}  // namespace

int main() {
    const int seconds = env_int("CORVANE_BENCH_SECONDS", 60, 1);
    const int settle = env_int("CORVANE_BENCH_SETTLE", 15, 0);
    const int runs = env_int("CORVANE_BENCH_RUNS", 1, 1);

    test::TempHome home;
    test::SessionBus bus;
    test::Xvfb xvfb;
    // Before this process starts any thread.
    const pid_t players = test::start_playing_players();

    test::FakeService svc;
    // The feed's long poll is held for the 50 s it asks for, then answered with nothing.
    test::serve_at_rest(svc, std::chrono::seconds(50));
    svc.on("GET", "/api/get", test::Reply{.body = R"({"syncedLyrics":"[00:01.00]one\n[00:02.00]two"})"});
    test::write_config(test::signed_in(svc));
    test::ProgramOptions options{.env = {{"CORVANE_LYRICS_URL", svc.url()}}};
    if (const char* other = std::getenv("CORVANE_BENCH_PROGRAM")) options.binary = other;

    std::vector<double> shown_cpu, hidden_cpu, hidden_wakeups, shown_typical, hidden_typical;
    for (int run = 0; run < runs; ++run) {
        const fs::path log = home.root() / ("program-" + std::to_string(run) + ".log");
        test::Program program(log, options);
        test::Child yardstick = start_yardstick();
        const int pid = program.pid();
        Display display;
        std::optional<xcb_window_t> window;
        const bool mapped = wait_until(
            [&] {
                if (!window) window = display.find("Corvane Desktop");
                return window && display.viewable(*window);
            },
            30s);
        if (!mapped) {
            std::fprintf(stderr, "at_rest: the main window did not appear\n%s", program.errors().c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(settle));
        auto [f, y] = measure(pid, yardstick.pid, seconds);
        const Ratios shown = print("window shown", f, y, 3.0, 0);
        shown_cpu.push_back(shown.cpu);
        shown_typical.push_back(shown.typical_cpu);

        display.close(*window);
        if (!wait_until([&] { return !display.viewable(*window); }, 10s)) {
            std::fprintf(stderr, "at_rest: the main window did not close\n");
        }
        std::this_thread::sleep_for(std::chrono::seconds(settle));
        std::tie(f, y) = measure(pid, yardstick.pid, seconds);
        const Ratios hidden = print("window hidden", f, y, 1.5, 1.5);
        hidden_cpu.push_back(hidden.cpu);
        hidden_wakeups.push_back(hidden.wakeups);
        hidden_typical.push_back(hidden.typical_cpu);
        test::stop_child(yardstick);
        program.stop();
        const std::string errors = program.errors();
        if (!errors.empty()) std::printf("at_rest: the program's standard error:\n%s", errors.c_str());
    }
    if (runs > 1) {
        std::printf(
            "at_rest: median of %d runs, as ratios to the yardstick: shown CPU %.2fx (typical second %.2fx); hidden "
            "CPU %.2fx (typical second %.2fx), wake-ups %.2fx\n",
            runs, median(shown_cpu), median(shown_typical), median(hidden_cpu), median(hidden_typical),
            median(hidden_wakeups));
    }
    kill(players, SIGTERM);
    waitpid(players, nullptr, 0);
    return 0;
}
