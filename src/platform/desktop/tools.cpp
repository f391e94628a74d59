#include "platform/desktop/tools.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/text/text.hpp"

namespace corvane::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// Moves what the pipe holds now into `sink`; false once it reached its end (or failed).
bool drain(Fd& fd, std::string& sink) {
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n > 0) {
            sink.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        fd.reset();
        return false;
    }
}

struct Collected {
    std::string out;
    std::string err;
    std::optional<Exit> exit;  // none: the child could not be waited for
    bool timed_out = false;
};

// Reads both pipes until the child has ended and its pipes are empty, or the deadline
// passed. A child that ended while something it started still holds its pipes open is not
// waited for beyond what the pipes hold at that moment.
Collected collect(Process& p, Clock::time_point deadline, std::chrono::milliseconds poll_every) {
    Collected c;
    Fd* fds[2] = {&p.out(), &p.err()};
    std::string* sinks[2] = {&c.out, &c.err};
    for (Fd* fd : fds) {
        if (*fd) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    }
    for (;;) {
        pollfd polls[2];
        nfds_t count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (!*fds[i]) continue;
            polls[count] = pollfd{fds[i]->get(), POLLIN, 0};
            which[count++] = i;
        }
        if (count > 0) {
            int r = ::poll(polls, count, static_cast<int>(poll_every.count()));
            for (nfds_t k = 0; r > 0 && k < count; ++k) {
                if (polls[k].revents != 0) drain(*fds[which[k]], *sinks[which[k]]);
            }
        }
        auto ended = p.try_wait();
        if (!ended) {
            p.stop();
            return c;
        }
        if (*ended) {
            for (int i = 0; i < 2; ++i) {
                if (*fds[i]) drain(*fds[i], *sinks[i]);
            }
            c.exit = **ended;
            return c;
        }
        if (Clock::now() > deadline) {
            p.stop();
            c.timed_out = true;
            return c;
        }
        // Both pipes are closed: the child is about to end.
        if (count == 0) std::this_thread::sleep_for(std::min(poll_every, std::chrono::milliseconds(5)));
    }
}

}  // namespace

bool has(std::string_view tool) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest(path);
    for (;;) {
        const auto colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        std::string candidate = folder.empty() ? std::string(tool) : fmt::format("{}/{}", folder, tool);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

Result<std::string> run(std::string_view program, const std::vector<std::string>& args, const ToolTimes& times) {
    Command command;
    command.argv.emplace_back(program);
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.out = Stream::Pipe;
    command.err = Stream::Pipe;
    command.env = {"LC_ALL=C"};
    auto started = Process::start(command);
    if (!started) return error(fmt::format("{}: {}", program, started.error()));
    Collected c = collect(*started, Clock::now() + times.limit, times.poll);
    if (c.timed_out) return error(fmt::format("{}: It took too long", program));
    if (!c.exit || !c.exit->success()) {
        return error(fmt::format("{} failed: {}", program, text::trim(text::utf8_lossy(c.err))));
    }
    return text::utf8_lossy(c.out);
}

Result<Exit> wait_child(const Command& command, std::chrono::milliseconds timeout, std::chrono::milliseconds poll) {
    auto started = Process::start(command);
    if (!started) return error(started.error());
    Process& p = *started;
    const auto begun = Clock::now();
    for (;;) {
        auto ended = p.try_wait();
        if (!ended) {
            std::string why = ended.error();
            p.stop();
            return error(std::move(why));
        }
        if (*ended) return **ended;
        if (Clock::now() - begun > timeout) {
            p.stop();
            return error("It took too long");
        }
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace corvane::desktop
