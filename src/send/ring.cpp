#include "send/ring.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "notify/private_files.hpp"
#include "platform/desktop/spawn.hpp"
#include "platform/log.hpp"
#include "platform/runtime/runtime.hpp"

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
// The player process now playing. Lock order: child, then ringing. Dropping a process
// that still runs stops it.
std::mutex child_mutex;
std::optional<desktop::Process> child;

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

// Silences a player at once: its whole process group is killed, then it is reaped.
void silence(desktop::Process& player) { (void)player.stop(std::chrono::milliseconds(0)); }

// Starts the player with the file; its standard streams lead nowhere.
Result<desktop::Process> start_player(const Player& player, const std::string& path) {
    desktop::Command command;
    command.argv.push_back(player.program);
    command.argv.insert(command.argv.end(), player.args.begin(), player.args.end());
    command.argv.push_back(path);
    return desktop::Process::start(command);
}

enum class Ended { stopped, normally, failed_fast };

// Watches the player in the child slot until it ends or a stop takes it.
Ended watch(pid_t pid, std::chrono::steady_clock::time_point started, const Times& t) {
    for (;;) {
        std::this_thread::sleep_for(t.poll);
        std::lock_guard lock(child_mutex);
        if (!child || child->pid() != pid) return Ended::stopped;
        auto state = child->try_wait();
        if (!state) {
            child.reset();
            return Ended::stopped;
        }
        if (!*state) continue;
        bool ok = (*state)->success();
        child.reset();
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
        auto player = start_player(players()[i], path);
        if (!player) {
            ++i;
            continue;
        }
        pid_t pid = player->pid();
        {
            std::lock_guard lock(child_mutex);
            if (!still(epoch)) {
                silence(*player);
                return;
            }
            child.emplace(std::move(*player));
        }
        if (watch(pid, std::chrono::steady_clock::now(), t) == Ended::failed_fast) ++i;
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
            silence(*child);
            child.reset();
        }
    }
    if (was) call_hook();
    return was;
}

}  // namespace corvane::send::ring
