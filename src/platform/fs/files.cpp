#include "platform/fs/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace corvane::fs {
namespace {

Error system_error(int code) { return error(std::generic_category().message(code)); }

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
public:
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }
    void keep() { path_.clear(); }

private:
    int fd_;
    std::string path_;
};

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void sync_folder(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

Status create_folders(const std::filesystem::path& dir, mode_t mode) {
    if (dir.empty()) return {};
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? Status{} : Status{system_error(ENOTDIR)};
    }
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto parent = create_folders(dir.parent_path(), mode); !parent) return parent;
    }
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return system_error(errno);
    return {};
}

Status write_atomic(const std::filesystem::path& path, std::string_view data, mode_t mode) {
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) return system_error(errno);
    TempFile temp(fd, tmpl);

    if (::fchmod(temp.fd(), mode) != 0) return system_error(errno);
    if (!write_all(temp.fd(), data)) return system_error(errno);
    if (::fsync(temp.fd()) != 0) return system_error(errno);
    if (temp.close() != 0) return system_error(errno);
    if (::rename(temp.path().c_str(), path.c_str()) != 0) return system_error(errno);
    temp.keep();
    sync_folder(dir);
    return {};
}

}  // namespace corvane::fs
