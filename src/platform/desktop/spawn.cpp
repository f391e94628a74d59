/*
 * Starts child processes with posix_spawnp and owns each one until it is reaped. start builds file
 * actions (standard input from the null device, output and error per Stream, every descriptor from
 * 3 up closed, an optional working folder) and attributes (a new process group, an empty mask,
 * default dispositions), then spawns with the merged environment. try_wait, wait and stop reap the
 * child and set pid_ to -1. finished() reads that -1, and the destructor and move constructor rely
 * on it to tell an owned child from a released one.
 */
#include "platform/desktop/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace corvane::desktop {
namespace {

std::string system_text(int err) { return std::strerror(err); }

// The inherited environment with the command's entries put over it.
std::vector<std::string> environment(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        // An inherited entry is dropped when any override has the same name (the text before the
        // first '='), and the overrides then go last: environ {PATH=/usr/bin, LC_ALL=en} with
        // overrides {LC_ALL=C} gives PATH=/usr/bin, LC_ALL=C.
        for (const auto& o : overrides) replaced = replaced || name_of(o) == name_of(entry);
        if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// Builds the NUL-terminated pointer array posix_spawnp takes; the pointers point into `strings`,
// which must stay alive and unresized until the spawn returns.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Pairs init with destroy for the file actions; copying is deleted so destroy runs once.
class Actions {
public:
    Actions() { posix_spawn_file_actions_init(&actions_); }
    ~Actions() { posix_spawn_file_actions_destroy(&actions_); }
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The same pairing for the spawn attributes.
class Attributes {
public:
    Attributes() { posix_spawnattr_init(&attr_); }
    ~Attributes() { posix_spawnattr_destroy(&attr_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

// Connects `target` (1 or 2) to a new pipe or to the null device; the parent keeps the
// read end in `keep`, the write end lives until the child has started.
int connect_stream(Stream stream, int target, posix_spawn_file_actions_t* actions, Fd& keep, Fd& child_end) {
    if (stream == Stream::Inherit) return 0;
    if (stream == Stream::Null) {
        return posix_spawn_file_actions_addopen(actions, target, "/dev/null", O_WRONLY, 0);
    }
    // Both ends are close-on-exec: dup2 in the child gives the target a descriptor without the
    // flag, while the originals vanish at exec.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    keep = Fd(fds[0]);
    child_end = Fd(fds[1]);
    return posix_spawn_file_actions_adddup2(actions, fds[1], target);
}

}  // namespace

// A stopped or continued status is neither an exit nor a signal death, so it maps to the default
// Exit (code -1, signal 0).
Exit decode_status(int status) {
    if (WIFEXITED(status)) return Exit{.code = WEXITSTATUS(status), .signal = 0};
    if (WIFSIGNALED(status)) return Exit{.code = -1, .signal = WTERMSIG(status)};
    return Exit{};
}

Result<Process> Process::start(const Command& command) {
    // An empty argv or program name fails as ENOENT before any spawn setup.
    if (command.argv.empty() || command.argv.front().empty()) return error(system_text(ENOENT));
    Actions actions;
    Attributes attr;
    Process p;
    // These write ends close when start returns, after the spawn, so the parent keeps only read
    // ends and a reader sees end of file once the child and whatever it started close theirs.
    Fd out_child, err_child;
    // Each step runs only while rc is 0, so the first failing step's code becomes the error.
    int rc = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = connect_stream(command.out, 1, actions.get(), p.out_, out_child);
    if (rc == 0) rc = connect_stream(command.err, 2, actions.get(), p.err_, err_child);
    // Nothing of ours leaks into the child, whatever a library opened without O_CLOEXEC.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (rc == 0 && command.cwd) rc = posix_spawn_file_actions_addchdir_np(actions.get(), command.cwd->c_str());

    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    if (rc == 0)
        rc = posix_spawnattr_setflags(attr.get(),
                                      POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group id 0 makes the child's own pid its group id, which stop signals as -pid.
    if (rc == 0) rc = posix_spawnattr_setpgroup(attr.get(), 0);
    if (rc == 0) rc = posix_spawnattr_setsigmask(attr.get(), &empty);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(attr.get(), &all);
    if (rc != 0) return error(system_text(rc));

    // Copied because posix_spawnp takes non-const char pointers and command is const.
    std::vector<std::string> args = command.argv;
    std::vector<std::string> env = environment(command.env);
    auto argv = pointers(args);
    auto envp = pointers(env);
    pid_t pid = -1;
    rc = ::posix_spawnp(&pid, argv[0], actions.get(), attr.get(), argv.data(), envp.data());
    if (rc != 0) return error(system_text(rc));
    p.pid_ = pid;
    return Result<Process>(std::move(p));
}

// The moved-from object gets -1, so its destructor finds it finished and leaves the child alone.
Process::Process(Process&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), out_(std::move(o.out_)), err_(std::move(o.err_)) {}

Process::~Process() {
    // Our read ends go first: a child blocked writing to a full pipe then ends by SIGPIPE.
    out_.reset();
    err_.reset();
    // Uses a 100 ms grace, shorter than stop's default; a reaped child skips this.
    if (!finished()) stop(std::chrono::milliseconds(100));
}

Status start_detached(const Command& command) {
    auto started = Process::start(command);
    if (!started) return error(started.error());
    // The thread owns the moved Process; wait reaps the child and sets pid_ to -1, so the thread's
    // object then destroys without signalling.
    std::thread([p = std::move(*started)]() mutable { p.wait(); }).detach();
    return {};
}

Result<std::optional<Exit>> Process::try_wait() {
    // Once reaped, the pid may belong to another process, so it reports ECHILD instead of waiting.
    if (finished()) return error(system_text(ECHILD));
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return error(system_text(errno));
    // 0 means the child still runs: an empty optional, not an error.
    if (r == 0) return std::optional<Exit>{};
    pid_ = -1;
    return std::optional<Exit>(decode_status(status));
}

std::optional<Exit> Process::wait() {
    if (finished()) return std::nullopt;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    // Cleared even when the wait fails, so finished() turns true and the wait is never retried.
    pid_ = -1;
    if (r < 0) return std::nullopt;
    return decode_status(status);
}

std::optional<Exit> Process::stop(std::chrono::milliseconds grace) {
    if (finished()) return std::nullopt;
    // Until the child is reaped its pid, and with it the group id, cannot be given to
    // another process: the group is only signalled before the reaping.
    ::kill(-pid_, SIGTERM);
    // With the default 300 ms grace and 10 ms sleeps, this makes about 30 checks.
    const auto until = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < until) {
        siginfo_t info{};
        // WNOWAIT sees the exit without reaping, keeping the pid and group id reserved; an error
        // other than EINTR ends the grace early.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR) break;
        if (info.si_pid == pid_) break;  // ended; reaped below
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Whatever of the group outlived the grace (or ignores TERM) ends now.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    // Reaps the child and clears pid_.
    return wait();
}

}  // namespace corvane::desktop
