#pragma once
// Putting a downloaded build in place of the installed executable.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace corvane::updater {

// The executable the running program was started from.
Result<std::filesystem::path> running_executable();

// Whether this user may create and rename files in `folder`.
bool folder_writable(const std::filesystem::path& folder);

// A new file next to the executable it will replace; removed again unless installed.
class Staged {
public:
    static Result<Staged> create(const std::filesystem::path& executable);
    Staged(Staged&& other) noexcept;
    Staged& operator=(Staged&&) = delete;
    ~Staged();

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    Status write(std::string_view bytes);

    // Gives the file the executable's mode, flushes it to disk, renames it over the
    // executable and flushes the folder: a crash leaves the old program or the new one.
    Status install();

private:
    Staged(int fd, std::filesystem::path path, std::filesystem::path target);
    int fd_ = -1;
    std::filesystem::path path_;
    std::filesystem::path target_;
    std::uint64_t size_ = 0;
    bool installed_ = false;
};

}  // namespace corvane::updater
