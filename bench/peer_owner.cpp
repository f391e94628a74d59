// What asking the kernel who opened a loopback connection costs per accepted connection,
// through the socket diagnostics and through the /proc tables, with a few hundred other
// connections open (the /proc tables are read whole on every lookup).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/net/socket_owner.hpp"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

// Binds with a zeroed port so the kernel picks a free one, then reads that port back through
// getsockname into the caller's variable.
int listen_on_loopback(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 1024);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
}

net::TcpEnds connecting_ends(int accepted) {
    sockaddr_in ours{}, theirs{};
    socklen_t a = sizeof ours, b = sizeof theirs;
    ::getsockname(accepted, reinterpret_cast<sockaddr*>(&ours), &a);
    ::getpeername(accepted, reinterpret_cast<sockaddr*>(&theirs), &b);
    net::Endpoint mine{AF_INET, {127, 0, 0, 1}, ntohs(ours.sin_port)};
    net::Endpoint peer{AF_INET, {127, 0, 0, 1}, ntohs(theirs.sin_port)};
    return {peer, mine};
}

// Mean wall time per call in microseconds: the total over all rounds divided by their count.
template <class F>
double micros_per_call(int rounds, F&& f) {
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

}  // namespace

int main() {
    std::uint16_t port = 0;
    int listener = listen_on_loopback(port);
    std::vector<int> fds;
    // Three hundred connected pairs, each giving a client and an accepted descriptor, so the
    // kernel tables hold 600 sockets plus the listener. That is the count printed below.
    for (int i = 0; i < 300; ++i) {
        fds.push_back(connect_to(port));
        fds.push_back(::accept(listener, nullptr, nullptr));
    }
    // The last accepted socket is the one looked up in every round.
    auto ends = connecting_ends(fds.back());
    constexpr int rounds = 2000;
    bool all_found = true;
    double netlink = micros_per_call(rounds, [&] { all_found &= net::owner_by_netlink(ends).ok(); });
    // Only a tenth of the rounds, 200, because every lookup here reads the /proc tables whole.
    double proc = micros_per_call(rounds / 10, [&] { all_found &= net::owner_by_proc(ends).has_value(); });
    double whole = micros_per_call(rounds, [&] { all_found &= net::peer_owner(fds.back()).has_value(); });
    std::printf("with %zu loopback sockets open: netlink %.1f us, /proc tables %.1f us, peer_owner %.1f us per lookup%s\n",
                fds.size() + 1, netlink, proc, whole, all_found ? "" : " (SOME LOOKUPS FAILED)");
    for (int fd : fds) ::close(fd);
    ::close(listener);
    // A failed lookup in any of the three methods fails the run.
    return all_found ? 0 : 1;
}
