#include "send/ring.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "notify/private_files.hpp"
#include "platform/log.hpp"
#include "platform/runtime/runtime.hpp"

extern char** environ;

namespace corvane::send::ring {
namespace {

// Whether this computer rings, and which ringing this is: a ringing that starts anew
// gets a new epoch, and a player of an older epoch ends at its next look, so two
// players never play at once.
struct Ringing {
    bool on = false;
    std::uint64_t epoch = 0;
};

std::mutex ringing_mutex;
Ringing state;
// Raised by every ring request and every stop: a limit timer acts only when the counter
// still holds the value its request gave it.
std::atomic<std::uint64_t> generation{0};
// The player process now playing. Lock order: child, then ringing.
std::mutex child_mutex;
std::optional<pid_t> child;

std::mutex hook_mutex;
std::function<void()> hook;

std::mutex times_mutex;
Times times;

Times current_times() {
    std::lock_guard lock(times_mutex);
    return times;
}

void call_hook() {
    std::function<void()> h;
    {
        std::lock_guard lock(hook_mutex);
        h = hook;
    }
    if (h) h();
}

Ringing now_ringing() {
    std::lock_guard lock(ringing_mutex);
    return state;
}

bool still(std::uint64_t epoch) {
    auto r = now_ringing();
    return r.on && r.epoch == epoch;
}

void kill_and_reap(pid_t pid) {
    (void)kill(pid, SIGKILL);
    int status = 0;
    (void)waitpid(pid, &status, 0);
}

// Starts the player with the file, its standard streams on /dev/null.
std::optional<pid_t> start_player(const Player& player, const std::string& path) {
    std::vector<std::string> args{player.program};
    args.insert(args.end(), player.args.begin(), player.args.end());
    args.push_back(path);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, player.program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    return pid;
}

enum class Ended { stopped, normally, failed_fast };

// Watches the player until it ends or a stop takes it.
Ended watch(pid_t pid, std::chrono::steady_clock::time_point started, const Times& t) {
    for (;;) {
        std::this_thread::sleep_for(t.poll);
        std::lock_guard lock(child_mutex);
        if (child != pid) return Ended::stopped;
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == 0) continue;
        child.reset();
        if (r < 0) return Ended::stopped;
        bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        bool fast = std::chrono::steady_clock::now() - started < t.fail_fast;
        return !ok && fast ? Ended::failed_fast : Ended::normally;
    }
}

// The player thread of one ringing: plays the file again and again while it lasts,
// moving on to the next player when one cannot start or fails at once.
void play_loop(std::string path, std::uint64_t epoch) {
    const Times t = current_times();
    std::size_t i = 0;
    while (still(epoch)) {
        if (i == players().size()) {
            log::error("ring", "no way to play a sound here");
            return;
        }
        auto pid = start_player(players()[i], path);
        if (!pid) {
            ++i;
            continue;
        }
        {
            std::lock_guard lock(child_mutex);
            if (!still(epoch)) {
                kill_and_reap(*pid);
                return;
            }
            child = *pid;
        }
        if (watch(*pid, std::chrono::steady_clock::now(), t) == Ended::failed_fast) ++i;
    }
}

runtime::Task<void> stop_after(std::chrono::milliseconds limit, std::uint64_t g) {
    co_await runtime::sleep(limit);
    if (generation.load() == g) (void)stop();
}

}  // namespace

const std::array<Player, 3>& players() {
    static const std::array<Player, 3> list = {
        Player{"pw-play", {"--media-role", "Alarm"}},
        Player{"paplay", {}},
        Player{"aplay", {"-q"}},
    };
    return list;
}

Result<std::filesystem::path> sound_file() {
    auto folder = notify::pictures_folder();
    if (!folder) return error(folder.error());
    auto path = *folder / kSoundName;
    struct stat st {};
    // Reused only when it is plainly ours: a regular file (not a link) of the right size.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        static_cast<std::size_t>(st.st_size) == kWavSize) {
        return path;
    }
    return notify::write_private_file(kSoundName, wav());
}

void set_hook(std::function<void()> h) {
    std::lock_guard lock(hook_mutex);
    if (!hook) hook = std::move(h);
}

void set_times(Times t) {
    std::lock_guard lock(times_mutex);
    times = t;
}

bool ringing() { return now_ringing().on; }

void start() {
    std::uint64_t g = ++generation;
    Ringing before;
    std::uint64_t epoch = 0;
    {
        std::lock_guard lock(ringing_mutex);
        before = state;
        if (!state.on) ++state.epoch;
        state.on = true;
        epoch = state.epoch;
    }
    runtime::spawn("ring", stop_after(current_times().limit, g));
    if (before.on) return;
    call_hook();
    // Without the file this ringing is silent; the notification and the limit still work.
    auto file = sound_file();
    if (!file) return;
    try {
        std::thread(play_loop, file->string(), epoch).detach();
    } catch (const std::system_error&) {
        // No thread: a silent ringing.
    }
}

bool stop() {
    ++generation;
    bool was = false;
    {
        std::lock_guard lock(ringing_mutex);
        was = state.on;
        state.on = false;
    }
    {
        std::lock_guard lock(child_mutex);
        if (child) {
            kill_and_reap(*child);
            child.reset();
        }
    }
    if (was) call_hook();
    return was;
}

}  // namespace corvane::send::ring
