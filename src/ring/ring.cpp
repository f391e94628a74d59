#include "ring/ring.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "notify/action.hpp"
#include "notify/service.hpp"
#include "platform/desktop/spawn.hpp"
#include "platform/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "ring/sound.hpp"

namespace corvane::ring {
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
void play_loop(std::string path, std::uint64_t epoch, Times t) {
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

runtime::Task<void> stop_after(Ringer ringer, std::chrono::milliseconds limit, std::uint64_t g) {
    co_await runtime::sleep(limit);
    if (generation.load() == g) (void)ringer.stop();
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

bool ringing() { return now_ringing().on; }

void Ringer::start() const {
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
    runtime::spawn("ring", stop_after(*this, times_.limit, g));
    if (before.on) return;
    changed();
    // Without the file this ringing is silent; the notification and the limit still work.
    auto file = sound_file();
    if (!file) return;
    try {
        std::thread(play_loop, file->string(), epoch, times_).detach();
    } catch (const std::system_error&) {
        // No thread: a silent ringing.
    }
}

bool Ringer::stop() const {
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
    if (was) changed();
    return was;
}

void Ringer::changed() const {
    if (!ringing()) notify::queue(notify::Cmd::Close{kNoteKey});
    if (hooks_.changed) hooks_.changed();
}

void Ringer::ring_here(const std::string& from) const {
    start();
    using notify::LocalOperation;
    notify::Cmd::Show note;
    note.key = kNoteKey;
    note.title = "Ringing";
    note.body = fmt::format("{} is ringing this computer.", from);
    note.target.actions = {notify::Action::local("Stop", LocalOperation::StopRinging{})};
    note.target.local = LocalOperation::StopRinging{};
    note.priority = 5;
    notify::queue(std::move(note));
    if (hooks_.show_window) hooks_.show_window();
}

void Ringer::register_ops(notify::LocalOps& ops) const {
    ops.on<notify::LocalOperation::StopRinging>(
        [ringer = *this](const notify::LocalOperation::StopRinging&) { (void)ringer.stop(); });
}

}  // namespace corvane::ring
