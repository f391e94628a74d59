/*
 * Finds or creates the per-user folder for notification pictures and writes files into it.
 * pictures_folder picks $XDG_RUNTIME_DIR or a per-uid folder under the temporary directory, and
 * runs private_directory on each folder of its own. write_private_file calls pictures_folder on
 * every write, so the checks are made again each time.
 */
#include "notify/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "platform/fs/files.hpp"

namespace corvane::notify {
namespace {

constexpr const char* kFolderName = "corvane-notifications";

std::string os_error(std::string_view what, const std::filesystem::path& path, int err) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(err));
}

// Makes `path` a directory of ours with mode 0700, or says why it cannot be one.
Status private_directory(const std::filesystem::path& path) {
    // EEXIST is accepted, because an existing folder is checked below instead.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return error(os_error("couldn't create", path, errno));
    // O_NOFOLLOW makes open fail on a symbolic link, so the checks below look at the directory
    // itself rather than a link's target.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return error(os_error("couldn't open the folder", path, errno));
    struct stat st {};
    Status result;
    if (fstat(fd, &st) != 0) {
        result = error(os_error("couldn't inspect", path, errno));
    } else if (st.st_uid != geteuid()) {
        result = error(fmt::format("{} belongs to another user", path.string()));
    } else if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
        result = error(os_error("couldn't make private", path, errno));
    }
    close(fd);
    return result;
}

}  // namespace

Result<std::filesystem::path> pictures_folder() {
    std::filesystem::path base;
    // The session's runtime folder is private already; a folder of ours in the shared
    // temporary directory has to be checked.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        base = runtime;
    } else {
        std::error_code ec;
        std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        // For example, uid 1000 gives /tmp/corvane-1000 when no temporary directory can be found.
        base = (ec ? std::filesystem::path("/tmp") : tmp) / fmt::format("corvane-{}", geteuid());
        if (Status s = private_directory(base); !s) return error(s.error());
    }
    std::filesystem::path folder = base / kFolderName;
    if (Status s = private_directory(folder); !s) return error(s.error());
    return folder;
}

Result<std::filesystem::path> write_private_file(std::string_view name, std::string_view bytes) {
    auto folder = pictures_folder();
    if (!folder) return error(folder.error());
    std::filesystem::path path = *folder / name;
    if (Status s = fs::write_atomic(path, bytes, 0600); !s) return error(s.error());
    return path;
}

}  // namespace corvane::notify
