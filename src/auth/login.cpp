// The browser sign-in: a loopback listener that waits for the service to send the browser
// back with the account's tokens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "auth/login_pages.hpp"
#include "core/endpoints.hpp"
#include "platform/desktop/opener.hpp"
#include "platform/net/socket_owner.hpp"
#include "platform/text/text.hpp"

namespace corvane::auth {
namespace {

using Clock = std::chrono::steady_clock;

// Enough for a browser's request line and headers; what does not fit is not looked at.
constexpr std::size_t kMaxRequest = 8192;
// Connections open at once; more are closed as they arrive (nothing we expect needs them).
constexpr std::size_t kMaxConnections = 32;

std::string system_error(int err) { return std::system_category().message(err); }

class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Socket& operator=(Socket&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

struct Connection {
    Socket socket;
    Clock::time_point deadline;
    std::string request;
    bool closed_by_peer = false;

    // The request line and headers are in (or as much as will be looked at).
    bool complete() const {
        return closed_by_peer || request.size() >= kMaxRequest || request.find("\r\n\r\n") != std::string::npos ||
               request.find("\n\n") != std::string::npos;
    }
};

// Sends the whole reply, waiting at most `timeout`, then closes our side; failures are
// ignored (the browser may already be gone).
void answer(Connection& c, std::string_view reply, Clock::duration timeout) {
    int fd = c.socket.get();
    auto until = Clock::now() + timeout;
    while (!reply.empty()) {
        ssize_t n = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (n > 0) {
            reply.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
            continue;
        }
        return;
    }
    ::shutdown(fd, SHUT_WR);
    // Read what the browser still sent, so that closing does not reset the connection
    // before it has read the page.
    char sink[1024];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {}
}

// Reads what is there; false when the connection failed and should be dropped.
bool read_some(Connection& c) {
    char buf[2048];
    for (;;) {
        std::size_t room = std::min(sizeof buf, kMaxRequest - c.request.size());
        if (room == 0) return true;
        ssize_t n = ::recv(c.socket.get(), buf, room, MSG_DONTWAIT);
        if (n > 0) {
            c.request.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            c.closed_by_peer = true;
            return true;
        }
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

int millis_until(Clock::time_point t) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

struct Listener {
    Socket socket;
    int port = 0;
};

Result<Listener> listen_on_loopback() {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.get() < 0) return error(system_error(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.get(), 16) != 0) {
        return error(system_error(errno));
    }
    socklen_t len = sizeof addr;
    if (::getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return error(system_error(errno));
    return Listener{std::move(s), ntohs(addr.sin_port)};
}

}  // namespace

std::string host_name() {
    utsname u{};
    if (::uname(&u) != 0) return "";
    return text::utf8_lossy(u.nodename);
}

Result<Tokens> login(std::string_view api_url, const LoginTimes& options) {
    auto listener = listen_on_loopback();
    if (!listener) return error(listener.error());

    auto redirect = fmt::format("http://127.0.0.1:{}{}", listener->port, endpoints::sign_in_callback_path);
    auto device = options.device_name ? options.device_name() : host_name();
    auto page = fmt::format("{}?redirect={}&device=desktop&device_name={}",
                            endpoints::url(api_url, endpoints::sign_in_page), urlencode(redirect), urlencode(device));
    auto opened = options.open_browser ? options.open_browser(page) : desktop::open(page);
    if (!opened) return error(fmt::format("couldn't open browser: {}", opened.error()));

    const auto deadline = Clock::now() + options.deadline;
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<pollfd> polled;
    for (;;) {
        auto now = Clock::now();
        if (now >= deadline) return error("sign-in timed out");
        std::erase_if(connections, [&](const auto& c) { return c->deadline <= now; });

        auto wake_at = deadline;
        polled.assign(1, pollfd{listener->socket.get(), POLLIN, 0});
        for (auto& c : connections) {
            polled.push_back(pollfd{c->socket.get(), POLLIN, 0});
            wake_at = std::min(wake_at, c->deadline);
        }
        if (::poll(polled.data(), polled.size(), millis_until(wake_at)) < 0) {
            if (errno == EINTR) continue;
            return error(system_error(errno));
        }

        for (std::size_t i = 0; i < connections.size(); ++i) {
            auto& c = *connections[i];
            if (polled[i + 1].revents == 0) continue;
            if (!read_some(c)) {
                c.deadline = now;  // dropped on the next turn
                continue;
            }
            if (!c.complete()) continue;
            auto request = read_request(c.request);
            if (!request.is_callback) {
                answer(c, not_found_reply(), options.read_timeout);
                c.deadline = now;
                continue;
            }
            auto query = parse_query(request.target);
            auto access = query.find("access_token");
            auto refresh = query.find("refresh_token");
            if (access == query.end() || refresh == query.end() || access->second.empty() || refresh->second.empty()) {
                answer(c, failure_reply(), options.read_timeout);
                return error("sign-in did not return tokens");
            }
            answer(c, success_reply(), options.read_timeout);
            return Tokens{access->second, refresh->second};
        }

        if (polled[0].revents != 0) {
            for (;;) {
                int fd = ::accept4(listener->socket.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return error(system_error(errno));
                }
                Socket accepted(fd);
                // The port is open to every user of this computer: only a process of our
                // own user may bring the browser back. Anyone else is closed unread, so
                // they neither hold a slot nor end or change the sign-in.
                if (net::peer_owner(fd) != ::geteuid()) continue;  // closed here
                if (connections.size() >= kMaxConnections) continue;  // closed here
                connections.push_back(std::make_unique<Connection>(
                    Connection{std::move(accepted), Clock::now() + options.read_timeout, {}, false}));
            }
        }
    }
}

}  // namespace corvane::auth
