/*
 * Replaces the installed executable with a new build by writing it to a hidden temporary file in
 * the same folder and renaming that file over the target. Staged owns both the descriptor and the
 * temporary path. Call create first, then write any number of times, then install. The destructor
 * closes the descriptor if it is still open and unlinks the temporary file unless install got as
 * far as the rename.
 */
#include "updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace corvane::updater {
namespace {

Error system_error(int err) { return error(std::system_category().message(err)); }

}  // namespace

Result<std::filesystem::path> running_executable() {
    std::error_code ec;
    // Reads the link the kernel keeps to the running executable; any error is returned as its
    // message.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return error(ec.message());
    return path;
}

// Needs write and search permission on the folder, since both creating the temporary file and
// renaming it require them.
bool folder_writable(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

Staged::Staged(int fd, std::filesystem::path path, std::filesystem::path target)
    : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}

// Marking the moved-from object as installed stops its destructor from unlinking the file that
// this object now owns.
Staged::Staged(Staged&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      path_(std::move(o.path_)),
      target_(std::move(o.target_)),
      size_(o.size_),
      installed_(std::exchange(o.installed_, true)) {}

Staged::~Staged() {
    if (fd_ >= 0) ::close(fd_);
    if (!installed_ && !path_.empty()) ::unlink(path_.c_str());
}

Result<Staged> Staged::create(const std::filesystem::path& executable) {
    // For example, "/opt/tool/app" gives "/opt/tool/.app.update-XXXXXX". The file is created in
    // the same folder, so the rename stays on one filesystem.
    auto pattern = (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    return Staged(fd, pattern, executable);
}

Status Staged::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // Loops over partial writes and retries on EINTR; size_ counts only the bytes actually
        // written.
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        size_ += static_cast<std::uint64_t>(n);
    }
    return {};
}

Status Staged::install() {
    struct stat current {};
    if (::stat(target_.c_str(), &current) != 0) return system_error(errno);
    // Copies only the permission and special bits of the current executable's mode.
    if (::fchmod(fd_, current.st_mode & 07777) != 0) return system_error(errno);
    if (::fsync(fd_) != 0) return system_error(errno);
    // fd_ is cleared before close, so the destructor cannot close the descriptor a second time
    // even when close fails.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return system_error(errno);
    if (::rename(path_.c_str(), target_.c_str()) != 0) return system_error(errno);
    installed_ = true;
    // Syncing the folder makes the rename durable. A failure here does not fail install, because
    // the new file is already in place.
    int dir = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace corvane::updater
