/*
 * Thin POSIX wrappers for reading, creating and atomically replacing files; they report failures
 * as Error values built from the errno text. write_atomic creates a hidden temporary file beside
 * the target. TempFile removes that file on every early return until keep() is called after the
 * rename, and sync_folder then flushes the folder so the rename itself reaches the disk.
 * read_small_file checks the file type both by path and on the open descriptor, and it caps the
 * read at limit + 1 bytes. Fd owns the single descriptor that create_for_writing and
 * open_for_reading hand back.
 */
#include "platform/fs/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace corvane::fs {
namespace {

// The text comes from the code; for example, ENOENT gives "No such file or directory".
Error system_error(int code) { return error(std::generic_category().message(code)); }

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
public:
    // An empty path means there is nothing to unlink; a negative fd means there is nothing to
    // close.
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // fd_ is cleared even when close fails, so the destructor never closes the same number twice.
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }
    // Called after the rename: the temporary name is gone by then, and the destructor must not
    // unlink whatever may hold that name later.
    void keep() { path_.clear(); }

private:
    int fd_;
    std::string path_;
};

void sync_folder(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is ignored, just like a failed fsync.
    if (fd < 0) return;
    // The rename has already taken effect; a failure here only weakens durability.
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    std::string out;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved before close, because close may overwrite it.
            const int code = errno;
            ::close(fd);
            return system_error(code);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit) {
    // Looked at before opening: opening a device can have effects of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return system_error(errno);
    if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return error("Not a regular file");
    // Without O_NONBLOCK, a FIFO put in the file's place after the look would wait for a
    // writer for ever.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return system_error(errno);
    // The descriptor is checked again, since the path may name a different file now than when stat
    // ran.
    if (::fstat(fd.get(), &st) != 0) return system_error(errno);
    if (!S_ISREG(st.st_mode)) return error("Not a regular file");
    // The size the system gives is not trusted (files under /sys all claim 4096 bytes):
    // the reading stops one byte past the limit.
    std::string out;
    char buffer[16384];
    // With a limit of 10, the first read asks for 11 bytes. Eleven bytes arriving ends the loop
    // with EFBIG. A 10-byte file instead gets a second read of 1 byte, which returns 0 and hands
    // back the content.
    while (out.size() <= limit) {
        const std::size_t want = std::min(sizeof buffer, limit + 1 - out.size());
        ssize_t n = ::read(fd.get(), buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_error(errno);
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return system_error(EFBIG);
}

Status create_folders(const std::filesystem::path& dir, mode_t mode) {
    // An empty path is treated as a folder that already exists.
    if (dir.empty()) return {};
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? Status{} : Status{system_error(ENOTDIR)};
    }
    // Parents are created first: "a/b/c" makes a, then a/b, then a/b/c. The parent_path() != dir
    // test stops the recursion at "/", whose parent is itself.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto parent = create_folders(dir.parent_path(), mode); !parent) return parent;
    }
    // EEXIST is accepted, because another process may create the folder between the stat and the
    // mkdir.
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return system_error(errno);
    return {};
}

Status write_atomic(const std::filesystem::path& path, std::string_view data, mode_t mode) {
    // A bare file name puts the temporary file in the current folder.
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    // For example, "conf.json" gives "./.conf.json.XXXXXX", and mkostemp replaces the six X's with
    // a unique suffix.
    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) return system_error(errno);
    TempFile temp(fd, tmpl);

    // fchmod is not subject to the umask, so the new file gets exactly `mode`.
    if (::fchmod(temp.fd(), mode) != 0) return system_error(errno);
    if (auto written = write_all(temp.fd(), data); !written) return written;
    // The data is flushed before the rename, so the target name never points at content that has
    // not reached the disk.
    if (::fsync(temp.fd()) != 0) return system_error(errno);
    // close is checked too, because it can report a write error that was delayed.
    if (temp.close() != 0) return system_error(errno);
    if (::rename(temp.path().c_str(), path.c_str()) != 0) return system_error(errno);
    temp.keep();
    sync_folder(dir);
    return {};
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<Fd> create_for_writing(const std::filesystem::path& path, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return system_error(errno);
    return Fd(fd);
}

Result<Fd> open_for_reading(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    return Fd(fd);
}

Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error(errno);
        }
        // A write that accepts no bytes is turned into EIO; retrying it would loop for ever.
        if (n == 0) return system_error(EIO);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::size_t> read_at(int fd, char* out, std::size_t max, std::uint64_t offset) {
    for (;;) {
        // pread leaves the descriptor's own offset alone. A single call can return fewer than max
        // bytes, and the caller must handle that.
        ssize_t n = ::pread(fd, out, max, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return system_error(errno);
    }
}

Result<Moved> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // RENAME_NOREPLACE makes the existence check and the move one step; EEXIST means the target is
    // taken.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Moved::moved;
    if (errno == EEXIST) return Moved::taken;
    // Only these codes mean the flag itself is unsupported; any other code is a real failure.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return system_error(errno);
    // The file system cannot refuse to replace on rename; a hard link can.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return Moved::taken;
        return system_error(errno);
    }
    if (::unlink(from.c_str()) != 0) {
        // The new link is undone so that `from` stays the only name. errno is saved first, because
        // the second unlink may change it.
        const int code = errno;
        ::unlink(to.c_str());
        return system_error(code);
    }
    return Moved::moved;
}

}  // namespace corvane::fs
