#pragma once
// Starting child processes: the one way the program starts another program (desktop
// tools, speech engines, launchers, shell commands).
//
// Every child starts clean: only its three standard streams are open (every other
// descriptor of ours is closed in it), its signal mask is empty and every signal has its
// default disposition (so a SIGPIPE we ignore is not ignored in the child), and it leads a
// process group of its own, so the child and everything it starts can be stopped at once.
//
// A `Process` owns its child until the child has been reaped. Dropping one whose child may
// still run stops the child's whole group (TERM, a short grace, KILL) and reaps the child,
// so an error path never leaves a child running unbounded.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/files.hpp"
#include "platform/result.hpp"

namespace corvane::desktop {

// An owned file descriptor, closed when dropped.
using Fd = fs::Fd;

// Where a child's standard output or error goes: nowhere, to a pipe we read, or to ours.
enum class Stream { Null, Pipe, Inherit };

// A program to start. argv[0] is looked up on PATH unless it holds a "/".
struct Command {
    std::vector<std::string> argv{};
    Stream out = Stream::Null;
    Stream err = Stream::Null;
    std::optional<std::filesystem::path> cwd{};  // the program's own working folder when unset
    std::vector<std::string> env{};              // "NAME=value" entries over the inherited environment
};

// How a child ended: code 0..255 when it exited, -1 when a signal ended it.
struct Exit {
    int code = -1;
    int signal = 0;
    bool success() const { return code == 0; }
};

class Process {
public:
    // Starts the command. The error is the system's description ("No such file or
    // directory"), without the program's name.
    static Result<Process> start(const Command& command);

    Process(Process&& o) noexcept;
    Process& operator=(Process&& o) = delete;
    ~Process();
    Process(const Process&) = delete;

    pid_t pid() const { return pid_; }

    // The read ends of the captured streams (empty for Stream::Null); take them to hand
    // them to a reader.
    Fd& out() { return out_; }
    Fd& err() { return err_; }

    // Without blocking: the exit once the child has ended (it is then reaped), nothing
    // while it runs, or the system's error when the query fails.
    Result<std::optional<Exit>> try_wait();

    // Blocks until the child ends; none when the wait fails.
    std::optional<Exit> wait();

    // Stops the child's whole group: TERM to the group, `grace`, KILL to the group and to
    // the child, then reaps the child. The child's exit when the reaping worked. Does
    // nothing (and returns none) once the child has been reaped.
    std::optional<Exit> stop(std::chrono::milliseconds grace = std::chrono::milliseconds(300));

    // The child has been reaped (or could not be waited for any more).
    bool finished() const { return pid_ <= 0; }

private:
    Process() = default;
    pid_t pid_ = -1;
    Fd out_;
    Fd err_;
};

Exit decode_status(int wait_status);

// Starts the command without waiting for it: a thread of its own waits for it to end, so
// it never stays behind as a zombie. The error is the system's description.
Status start_detached(const Command& command);

}  // namespace corvane::desktop
