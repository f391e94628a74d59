#pragma once
// The user's own processes from /proc, refreshed in place: each refresh lists the
// process ids and reads each one's name and start time; the path and the command line
// only for a process not seen before or whose name changed (exec). A process is keyed by
// its id and start time, so an id the kernel reuses counts as a new process.
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::desktop {

struct RunningProcess {
    std::uint32_t pid = 0;
    std::uint64_t start = 0;  // start time in clock ticks after boot
    std::string name;         // see process_name
    std::string exe;          // the executable's path; empty when unknown
    std::vector<std::string> args;
};

// The name a process goes by: the executable's base name when the kernel's name (cut to
// 15 bytes) is a prefix of it, else the kernel's name.
std::string process_name(std::string_view comm, std::string_view exe);

// What a process's "stat" file gives: the kernel's name (between the first "(" and the
// last ")", as UTF-8) and the start time, the 22nd field. None for text of another shape.
struct ProcStat {
    std::string comm;
    std::uint64_t start = 0;
};
std::optional<ProcStat> parse_stat(std::string_view text);

// The arguments of a "cmdline" file: the NUL-separated pieces, each as UTF-8; the NUL
// that ends the last one adds no empty argument.
std::vector<std::string> split_cmdline(std::string_view bytes);

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // Refreshes every process, dropping those that ended.
    virtual void refresh() = 0;
    // Refreshes only this process id (adding or dropping it).
    virtual void refresh_pid(std::uint32_t pid) = 0;
    // The processes in id order.
    virtual std::vector<const RunningProcess*> processes() const = 0;
    virtual const RunningProcess* find(std::uint32_t pid) const = 0;
};

// The table read from a /proc folder, keeping only processes owned by `owner` (every
// process when none).
class ProcTable : public ProcessTable {
public:
    explicit ProcTable(std::filesystem::path root = "/proc", std::optional<uid_t> owner = ::getuid());
    void refresh() override;
    void refresh_pid(std::uint32_t pid) override;
    std::vector<const RunningProcess*> processes() const override;
    const RunningProcess* find(std::uint32_t pid) const override;

private:
    struct Entry {
        RunningProcess process;
        ino_t inode = 0;   // of /proc/<pid>: unchanged means the same owner, cheaply
        std::string comm;  // the kernel's name at the last refresh
        // Details are read again once, at the refresh after they were read: a process
        // seen in the middle of an exec may not show its new command line yet.
        bool settled = false;
    };
    // Whether the process with this id still is (or now is) one of ours; updates `known_`.
    // `listed_inode` is the folder's inode as the listing gave it (0: unknown); when it
    // matches, the process is known without a further system call.
    void visit(std::uint32_t pid, ino_t listed_inode, int root_fd);

    std::filesystem::path root_;
    std::optional<uid_t> owner_;
    std::map<std::uint32_t, Entry> known_;
};

}  // namespace corvane::desktop
