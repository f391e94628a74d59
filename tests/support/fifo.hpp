#pragma once
// FIFOs put where a program expects a file: a reader that opens one without care waits
// for a writer for ever. `finished` runs such a reader on a thread of its own and gives
// up waiting after a while; `release_fifo` then lets it go on (a writer comes and goes).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace corvane::test {

inline void make_fifo(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO at " + path.string());
}

inline void release_fifo(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

// The job's result, or none when it has not ended within `patience`.
template <class T>
std::optional<T> finished(std::function<T()> job, std::chrono::seconds patience = std::chrono::seconds(30)) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(job));
    auto result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(patience) != std::future_status::ready) return std::nullopt;
    return result.get();
}

}  // namespace corvane::test
