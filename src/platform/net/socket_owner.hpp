#pragma once
// Which local user opened the other end of a TCP connection on this computer. A loopback
// port is reachable by every user; a listener that should serve only its own user asks
// the kernel's socket table who owns the connecting socket. Linux only.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/result.hpp"

namespace corvane::net {

// One end of a TCP connection. `address` holds the address bytes in network order: the
// first 4 for AF_INET, all 16 for AF_INET6.
struct Endpoint {
    int family = 0;
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;  // host order

    bool operator==(const Endpoint&) const = default;
};

// A socket as the kernel's table shows it: its own end (`local`) and its peer (`remote`).
struct TcpEnds {
    Endpoint local;
    Endpoint remote;
};

struct SocketOwner {
    uid_t uid = 0;
    // 0 when no process holds the socket any more (closed and lingering, or in
    // time-wait): the kernel then reports uid 0 whoever opened it, so such an entry
    // says nothing about its owner.
    std::uint64_t inode = 0;
};

// Looks the socket whose ends are `ends` up through the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG). Nothing when there is no such socket; an Error when the kernel
// could not be asked.
Result<std::optional<SocketOwner>> owner_by_netlink(const TcpEnds& ends);

// Finds the socket in the text of a /proc/net/tcp or /proc/net/tcp6 table. An IPv4 end
// also matches its IPv4-mapped form in tcp6 (a dual-stack socket). Rows that cannot be
// read are skipped.
std::optional<SocketOwner> owner_in_proc_table(std::string_view table, const TcpEnds& ends);

// Looks the socket up in /proc/net/tcp and /proc/net/tcp6.
std::optional<SocketOwner> owner_by_proc(const TcpEnds& ends);

// The user whose process holds the other end of the connected socket `fd`, when that end
// is a socket of this computer that a process still holds open: the diagnostics first,
// the /proc tables when those cannot be asked. Nothing when it cannot be told.
std::optional<uid_t> peer_owner(int fd);

}  // namespace corvane::net
