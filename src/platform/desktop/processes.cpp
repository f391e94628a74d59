/*
 * Keeps a table of running processes read from a /proc-style folder. refresh() walks the numeric
 * entries and calls visit() on each, which reads stat, the exe link and cmdline through openat on
 * one folder descriptor. Ids that are no longer listed are dropped. The start time and name from
 * stat tell a reused pid or an exec apart from the same process, and an optional owner limits the
 * table to one user's processes.
 */
#include "platform/desktop/processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <optional>
#include <set>

#include "platform/fs/files.hpp"
#include "platform/text/text.hpp"

namespace corvane::desktop {
namespace {

// The kernel keeps at most 15 bytes of a process name in comm, so only that prefix of the
// executable's name is compared.
constexpr std::size_t comm_bytes = 15;

std::optional<std::uint32_t> parse_pid(std::string_view s) {
    std::uint32_t pid = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), pid);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return pid;
}

// Up to `limit` bytes of a small /proc file, relative to the open /proc folder.
std::optional<std::string> read_small(int root_fd, const std::string& path, std::size_t limit) {
    fs::Fd fd(::openat(root_fd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    std::string out;
    char buffer[4096];
    // Reads whole 4096-byte chunks, so it can overshoot the limit by up to one chunk before the
    // resize trims it.
    while (out.size() < limit) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    if (out.size() > limit) out.resize(limit);
    return out;
}

std::string read_exe(int root_fd, const std::string& pid) {
    char buffer[4096];
    ssize_t n = ::readlinkat(root_fd, (pid + "/exe").c_str(), buffer, sizeof buffer);
    // A link that fills the whole buffer may be truncated, so it is treated as unreadable, as are
    // errors.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
    std::string_view path(buffer, static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    // The kernel appends " (deleted)" to the exe link of an executable removed after it started;
    // dropping it keeps the path.
    if (path.ends_with(deleted)) path.remove_suffix(deleted.size());
    return text::utf8_lossy(path);
}

std::vector<std::string> read_args(int root_fd, const std::string& pid) {
    auto text = read_small(root_fd, pid + "/cmdline", 64 * 1024);
    return text ? split_cmdline(*text) : std::vector<std::string>{};
}

}  // namespace

// Prefers the executable's base name when comm is its prefix, e.g. comm "very-long-progr" with exe
// "/usr/bin/very-long-program" gives "very-long-program". Otherwise it uses comm, as for a script
// whose exe is its interpreter.
std::string process_name(std::string_view comm, std::string_view exe) {
    auto slash = exe.rfind('/');
    std::string_view base = slash == std::string_view::npos ? exe : exe.substr(slash + 1);
    if (!comm.empty() && !base.empty() && base.starts_with(comm.substr(0, comm_bytes))) return std::string(base);
    return std::string(comm);
}

std::optional<ProcStat> parse_stat(std::string_view text) {
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    ProcStat out;
    out.comm = text::utf8_lossy(text.substr(open + 1, close - open - 1));
    std::string_view rest = text.substr(close + 1);
    // Fields after the name start with the 3rd (state); the start time is the 22nd.
    int field = 2;
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        auto end = rest.find(' ');
        std::string_view value = rest.substr(0, end);
        if (++field == 22) {
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), out.start);
            if (ec != std::errc()) return std::nullopt;
            return out;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

// Each NUL ends one argument, e.g. "ls\0-l\0" gives {"ls", "-l"} with no empty last entry, while
// an empty argument in the middle is kept.
std::vector<std::string> split_cmdline(std::string_view bytes) {
    std::vector<std::string> args;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        args.push_back(text::utf8_lossy(rest.substr(0, end)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return args;
}

ProcTable::ProcTable(std::filesystem::path root, std::optional<uid_t> owner) : root_(std::move(root)), owner_(owner) {}

// An entry becomes settled when a second visit finds the same start time and name. Settled entries
// are not read again, so exe and args are read twice for an unchanged process, and again after any
// change.
void ProcTable::visit(std::uint32_t pid, ino_t listed_inode, int root_fd) {
    auto it = known_.find(pid);
    const std::string name = std::to_string(pid);
    auto ours = [&](struct stat& found) {
        return ::fstatat(root_fd, name.c_str(), &found, 0) == 0 && (!owner_ || found.st_uid == *owner_);
    };
    struct stat st {};
    // The same folder as last time is the same process under the same name: its owner is
    // asked again only when the name changes (a set-user-id program may have started).
    const bool same_folder = listed_inode != 0 && it != known_.end() && it->second.inode == listed_inode;
    if (same_folder) {
        st.st_ino = listed_inode;
    } else if (!ours(st)) {
        known_.erase(pid);
        return;
    }
    // The name is read on every refresh: exec keeps the id and the start time.
    auto text = read_small(root_fd, name + "/stat", 4096);
    auto stat = text ? parse_stat(*text) : std::nullopt;
    if (!stat) {
        known_.erase(pid);
        return;
    }
    const bool same = it != known_.end() && it->second.process.start == stat->start && it->second.comm == stat->comm;
    if (same && it->second.settled) {
        it->second.inode = st.st_ino;
        return;
    }
    // A changed process in a known folder skipped the owner check above, so the check is done now,
    // before anything is recorded.
    if (same_folder && !same && !ours(st)) {
        known_.erase(pid);
        return;
    }
    Entry entry;
    entry.settled = same;
    entry.inode = st.st_ino;
    entry.comm = stat->comm;
    entry.process.pid = pid;
    entry.process.start = stat->start;
    entry.process.exe = read_exe(root_fd, name);
    entry.process.name = process_name(stat->comm, entry.process.exe);
    entry.process.args = read_args(root_fd, name);
    known_[pid] = std::move(entry);
}

void ProcTable::refresh() {
    fs::Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) {
        known_.clear();
        return;
    }
    // readdir works on a duplicate descriptor because closedir closes the one it owns, while root
    // stays open for visit's openat calls.
    DIR* dir = ::fdopendir(::dup(root.get()));
    if (!dir) return;
    std::set<std::uint32_t> seen;
    while (dirent* e = ::readdir(dir)) {
        if (auto pid = parse_pid(e->d_name)) {
            seen.insert(*pid);
            visit(*pid, e->d_ino, root.get());
        }
    }
    ::closedir(dir);
    std::erase_if(known_, [&](const auto& kv) { return !seen.contains(kv.first); });
}

// Checks one id without a listing; inode 0 forces the full owner check, and an id that no longer
// exists fails fstatat and is removed.
void ProcTable::refresh_pid(std::uint32_t pid) {
    fs::Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) {
        known_.erase(pid);
        return;
    }
    visit(pid, 0, root.get());
}

// The pointers point into known_ and hold only until the next refresh or refresh_pid rewrites or
// erases entries.
std::vector<const RunningProcess*> ProcTable::processes() const {
    std::vector<const RunningProcess*> out;
    out.reserve(known_.size());
    for (const auto& [pid, entry] : known_) out.push_back(&entry.process);
    return out;
}

const RunningProcess* ProcTable::find(std::uint32_t pid) const {
    auto it = known_.find(pid);
    return it == known_.end() ? nullptr : &it->second.process;
}

}  // namespace corvane::desktop
