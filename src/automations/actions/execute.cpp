#include "automations/actions/execute.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/desktop/spawn.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::actions {
namespace {

using Clock = std::chrono::steady_clock;

// Shared by the two output readers and the run; a reader that outlives the run keeps it.
struct Output {
    std::mutex mutex;
    std::string bytes;

    void append(const char* data, std::size_t n) {
        std::lock_guard lock(mutex);
        bytes.append(data, n);
        if (bytes.size() > kept_bytes) bytes.erase(0, bytes.size() - trimmed_to_bytes);
    }
};

struct Reader {
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

// Reads the pipe into the buffer until it ends, on a thread of its own.
Reader start_reader(desktop::Fd fd, std::shared_ptr<Output> output) {
    Reader reader;
    std::thread([fd = std::move(fd), output = std::move(output), done = reader.done] {
        char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            output->append(buf, static_cast<std::size_t>(n));
        }
        done->store(true);
    }).detach();
    return reader;
}

}  // namespace

std::string output_tail(std::string_view bytes) {
    std::string text = text::utf8_lossy(bytes);
    text.resize(text::trim_end(text).size());
    if (text.size() <= reported_bytes) return text;
    std::size_t start = text.size() - reported_bytes;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return text.substr(start);
}

Result<Ran> execute(const std::string& command, std::chrono::seconds limit, const ExecuteTimes& times) {
    desktop::Command c{.argv = {"sh", "-c", command}, .out = desktop::Stream::Pipe, .err = desktop::Stream::Pipe};
    if (auto home = desktop::home_folder(); !home.empty()) c.cwd = home;
    auto started = desktop::Process::start(c);
    if (!started) return error(started.error());
    desktop::Process& child = *started;

    // A reader that cannot be started throws from here; the child's group is stopped and
    // reaped as `started` goes, before anyone hears of the failure.
    auto output = std::make_shared<Output>();
    std::vector<Reader> readers;
    readers.push_back(start_reader(std::move(child.out()), output));
    readers.push_back(start_reader(std::move(child.err()), output));

    Ran ran;
    std::optional<desktop::Exit> status;
    const auto begun = Clock::now();
    for (;;) {
        auto ended = child.try_wait();
        if (!ended) {
            // Its status cannot be learned: it must not run on unwatched.
            child.stop(times.grace);
            break;
        }
        if (*ended) {
            status = **ended;
            break;
        }
        if (Clock::now() - begun > limit) {
            status = child.stop(times.grace);
            ran.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(times.poll);
    }

    // What the command left running may hold the pipes open: the readers get a moment,
    // then whatever they have read is what is reported.
    const auto deadline = Clock::now() + times.drain;
    for (const Reader& r : readers) {
        while (!r.done->load() && Clock::now() < deadline) std::this_thread::sleep_for(times.drain_poll);
    }
    {
        std::lock_guard lock(output->mutex);
        ran.output = output_tail(output->bytes);
    }
    if (status && status->signal == 0 && status->code >= 0) ran.code = status->code;
    return ran;
}

}  // namespace corvane::automations::actions
