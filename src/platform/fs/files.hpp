#pragma once
// Small-file writing that never leaves a half-written file behind, open descriptors,
// and moving a file into place without ever replacing another.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.hpp"

namespace corvane::fs {

// The whole content of a file; the error is the system's own description (a folder in
// its place reads as "Is a directory"). Never throws for a bad file.
Result<std::string> read_file(const std::filesystem::path& path);

// The content of a regular file of at most `limit` bytes, read without ever waiting: a
// FIFO, a device or a folder in its place is refused, and so is a longer file ("File too
// large"). The error is the system's own description, or "Not a regular file".
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit);

// Creates `dir` and every missing parent with `mode` (before the umask); folders that
// already exist keep their mode. The error is the system's own description.
Status create_folders(const std::filesystem::path& dir, mode_t mode);

// Replaces the file at `path` with `data`: a new temporary file in the same folder
// (created exclusively, given `mode`), written, flushed to disk, renamed over `path`,
// then the folder flushed. A reader or a crash sees the old file or the new one, whole.
// On failure the old file is untouched, the temporary file is removed, and the error is
// the system's own description ("Is a directory").
Status write_atomic(const std::filesystem::path& path, std::string_view data, mode_t mode);

// An open file descriptor, closed when the Fd goes. Move-only.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

// Opens `path` for writing, created when absent (with `mode` before the umask) and emptied
// when present. A symbolic link in its place is refused, never followed.
Result<Fd> create_for_writing(const std::filesystem::path& path, mode_t mode);

// Opens a file for reading (symbolic links followed).
Result<Fd> open_for_reading(const std::filesystem::path& path);

// Writes all of `data`; a write that accepts no bytes is an error too.
Status write_all(int fd, std::string_view data);

// Reads up to `max` bytes at `offset`, retrying interruptions; 0 at the end of the file.
Result<std::size_t> read_at(int fd, char* out, std::size_t max, std::uint64_t offset);

// Moves the file `from` to `to` unless something already stands at `to` (a dangling
// symbolic link included): `taken` then, and `from` is left where it was. Never replaces.
// Where the file system cannot rename without replacing, a hard link is made at `to`
// and `from` removed.
enum class Moved { moved, taken };
Result<Moved> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvane::fs
