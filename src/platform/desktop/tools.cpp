#include "platform/desktop/tools.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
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

namespace {

std::vector<std::string_view> folders_of(std::string_view path) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto colon = path.find(':');
        out.push_back(path.substr(0, colon));
        if (colon == std::string_view::npos) return out;
        path.remove_prefix(colon + 1);
    }
}

bool in_folder(std::string_view folder, std::string_view tool) {
    std::string candidate = folder.empty() ? std::string(tool) : fmt::format("{}/{}", folder, tool);
    struct stat st {};
    return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The page asks for the same few tools every two seconds, and PATH has many folders. An
// answer found in the watched folders holds until PATH changes or one of them gains, loses
// or renames an entry, which inotify tells without waking anyone: its queue is read,
// without waiting, when the next question comes. A folder that cannot be watched (it does
// not exist, say) and the current folder are looked in on every question.
class ToolCache {
public:
    bool has(std::string_view tool) {
        const char* path = std::getenv("PATH");
        if (path == nullptr) return false;
        std::lock_guard lock(mutex_);
        if (path_ != path || changed()) reset(path);
        auto it = found_.find(tool);
        if (it == found_.end()) {
            bool found = false;
            for (std::size_t i = 0; i < watched_.size() && !found; ++i) {
                if (watched_[i]) found = in_folder(folders_[i], tool);
            }
            it = found_.emplace(std::string(tool), found).first;
        }
        if (it->second) return true;
        for (std::size_t i = 0; i < watched_.size(); ++i) {
            if (!watched_[i] && in_folder(folders_[i], tool)) return true;
        }
        return false;
    }

private:
    // Drains the queue; true when anything happened (an overflow included).
    bool changed() {
        if (fd_ < 0) return false;
        bool any = false;
        alignas(inotify_event) char buf[4096];
        while (::read(fd_, buf, sizeof buf) > 0) any = true;
        return any;
    }

    void reset(const char* path) {
        found_.clear();
        path_ = path;
        folders_.clear();
        for (auto f : folders_of(path_)) folders_.emplace_back(f);
        if (fd_ < 0) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        else changed();
        watched_.assign(folders_.size(), false);
        for (int wd : watches_) ::inotify_rm_watch(fd_, wd);
        watches_.clear();
        changed();  // the removals' own events
        if (fd_ < 0) return;
        constexpr std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        for (std::size_t i = 0; i < folders_.size(); ++i) {
            // The current folder (an empty entry) is whatever it is at the question.
            if (folders_[i].empty()) continue;
            const int wd = ::inotify_add_watch(fd_, folders_[i].c_str(), mask);
            if (wd < 0) continue;
            watches_.push_back(wd);
            watched_[i] = true;
        }
    }

    std::mutex mutex_;
    std::string path_;
    std::vector<std::string> folders_;
    std::vector<bool> watched_;
    std::vector<int> watches_;
    int fd_ = -1;
    std::map<std::string, bool, std::less<>> found_;
};

}  // namespace

bool has(std::string_view tool) {
    // Lives until exit: a blocking-pool thread may still ask while the process ends.
    static ToolCache* cache = new ToolCache;
    return cache->has(tool);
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
