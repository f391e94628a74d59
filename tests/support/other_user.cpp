/*
 * Starts a child process that drops to the fixed uid and gid, opens one loopback connection per
 * request text, and counts what the server sends until each connection closes or the patience runs
 * out. The child sends a fixed-size Report back through one pipe, then waits on a second pipe, so
 * its connections stay open until the destructor closes the parent's end and reaps it.
 */
#include "support/other_user.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace corvane::test {
namespace {

long now_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1'000'000L;
}

// Writes until every byte is out, retrying on EINTR; false on an error or a zero-length write.
bool write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The child after fork: only system calls from here on (the parent has other threads).
[[noreturn]] void run_child(std::uint16_t port, const std::vector<std::string>& requests, int patience_ms,
                            int* fds, pollfd* polled, int report_fd, int go_fd) {
    // Nothing of the parent's stays open here: a copy of one of its connections would keep
    // that connection from closing.
    unsigned low = static_cast<unsigned>(std::min(report_fd, go_fd));
    unsigned high = static_cast<unsigned>(std::max(report_fd, go_fd));
    // Closes every descriptor from 3 up except the two pipe ends: with report_fd 5 and go_fd 8,
    // the ranges 3 to 4, 6 to 7 and 9 onward are closed, and an empty range is skipped.
    if (low > 3) ::close_range(3, low - 1, 0);
    if (high > low + 1) ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, ~0U, 0);

    OtherUserClient::Report report;
    gid_t gid = OtherUserClient::kUid;
    // Groups, then gid, then uid: once the uid is dropped the process can no longer change its
    // groups or gid. If any step fails, connected stays false and no connection is tried.
    if (::setgroups(1, &gid) == 0 && ::setgid(OtherUserClient::kUid) == 0 && ::setuid(OtherUserClient::kUid) == 0) {
        report.connected = true;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            fds[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // A failed socket or connect marks the whole report as not connected and stops, so the
            // wait below does not run.
            if (fds[i] < 0 || ::connect(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                report.connected = false;
                break;
            }
            const auto& r = requests[i];
            ::send(fds[i], r.data(), r.size(), MSG_NOSIGNAL);  // a refusal shows as a close below
        }
        // Wait for the server to close each connection, counting what it sends.
        std::size_t open = requests.size();
        for (std::size_t i = 0; i < requests.size(); ++i) polled[i] = pollfd{fds[i], POLLIN, 0};
        long until = now_ms() + patience_ms;
        while (report.connected && open > 0 && now_ms() < until) {
            // A time-out, an interrupt or an error goes back to the loop test, which reads the
            // clock again.
            if (::poll(polled, requests.size(), static_cast<int>(until - now_ms())) <= 0) continue;
            for (std::size_t i = 0; i < requests.size(); ++i) {
                if (polled[i].fd < 0 || polled[i].revents == 0) continue;
                char buf[4096];
                ssize_t n = ::recv(polled[i].fd, buf, sizeof buf, 0);
                if (n > 0) {
                    report.bytes_received += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                polled[i].fd = -1;  // closed (or reset) by the server
                --open;
            }
        }
        // A report that is not connected always gives zero connections left open.
        report.still_open = report.connected ? open : 0;
    }
    // The report travels as raw bytes; report() reads the same layout, since parent and child run
    // the same program.
    write_all(report_fd, &report, sizeof report);
    char c;
    // Blocks until the parent closes the write end of the go pipe and read returns 0, retrying
    // when interrupted.
    while (::read(go_fd, &c, 1) != 0 && errno == EINTR) {}
    ::_exit(0);
}

}  // namespace

bool OtherUserClient::possible() { return ::geteuid() == 0; }

OtherUserClient::OtherUserClient(std::uint16_t port, std::vector<std::string> requests, int patience_ms) {
    int report_pipe[2], go_pipe[2];
    if (::pipe2(report_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(go_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Everything the child needs is allocated before the fork.
    std::vector<int> fds(requests.size(), -1);
    std::vector<pollfd> polled(requests.size());
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The child closes the ends it does not use; run_child never returns.
    if (pid_ == 0) {
        ::close(report_pipe[0]);
        ::close(go_pipe[1]);
        run_child(port, requests, patience_ms, fds.data(), polled.data(), report_pipe[1], go_pipe[0]);
    }
    ::close(report_pipe[1]);
    ::close(go_pipe[0]);
    report_fd_ = report_pipe[0];
    go_fd_ = go_pipe[1];
}

// Reads exactly sizeof(Report) bytes across short reads; end of file before that throws.
OtherUserClient::Report OtherUserClient::report() {
    Report r;
    auto* p = reinterpret_cast<char*>(&r);
    std::size_t got = 0;
    while (got < sizeof r) {
        ssize_t n = ::read(report_fd_, p + got, sizeof r - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the other user's process ended without a report");
        got += static_cast<std::size_t>(n);
    }
    return r;
}

// Closing go_fd_ first lets the child's read return and the child exit, so waitpid, retried on
// EINTR, can then reap it.
OtherUserClient::~OtherUserClient() {
    if (go_fd_ >= 0) ::close(go_fd_);
    if (report_fd_ >= 0) ::close(report_fd_);
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
}

}  // namespace corvane::test
