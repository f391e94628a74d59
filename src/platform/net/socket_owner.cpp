/*
 * Works out which user owns the other end of a connected TCP socket when that end is a socket on
 * this same machine. peer_owner reads the socket's two addresses, swaps them so they name the
 * connecting socket, and looks that socket up in the kernel's table: first with a sock_diag
 * netlink request (owner_by_netlink), and if that request fails, by scanning the text tables
 * /proc/net/tcp and /proc/net/tcp6 (owner_by_proc). Both lookups yield the owning uid and the
 * socket's inode. The /proc scan compares addresses in their IPv6 form, so an IPv4 connection
 * still matches a row in the tcp6 table.
 */
#include "platform/net/socket_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace corvane::net {
namespace {

std::string system_error(int err) { return std::system_category().message(err); }

// Closes the descriptor when it goes out of scope. A negative value, such as a failed socket()
// call, is held but never closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Bytes of address for the family: 16 for AF_INET6, otherwise 4.
std::size_t address_size(int family) { return family == AF_INET6 ? 16 : 4; }

// The address as IPv6 bytes: an IPv4 address in its mapped form (::ffff:a.b.c.d).
std::array<std::uint8_t, 16> as_ipv6(const Endpoint& e) {
    if (e.family == AF_INET6) return e.address;
    std::array<std::uint8_t, 16> mapped{};
    mapped[10] = 0xff;
    mapped[11] = 0xff;
    std::memcpy(mapped.data() + 12, e.address.data(), 4);
    return mapped;
}

bool same_end(const Endpoint& a, const Endpoint& b) { return a.port == b.port && as_ipv6(a) == as_ipv6(b); }

// Copies the address bytes as they are (network order) and converts the port to host order. Any
// family other than IPv4 or IPv6, such as a Unix socket, gives nullopt.
std::optional<Endpoint> endpoint_of(const sockaddr_storage& s) {
    Endpoint e;
    if (s.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(s);
        e.family = AF_INET;
        std::memcpy(e.address.data(), &in.sin_addr, 4);
        e.port = ntohs(in.sin_port);
        return e;
    }
    if (s.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(s);
        e.family = AF_INET6;
        std::memcpy(e.address.data(), &in6.sin6_addr, 16);
        e.port = ntohs(in6.sin6_port);
        return e;
    }
    return std::nullopt;
}

// "0100007F:1F90": the address as the kernel prints it (each 32-bit word of the
// network-order address as a number in this machine's byte order), then the port.
std::optional<Endpoint> parse_proc_end(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto hex_address = text.substr(0, colon);
    auto hex_port = text.substr(colon + 1);
    Endpoint e;
    if (hex_address.size() == 8) {
        e.family = AF_INET;
    } else if (hex_address.size() == 32) {
        e.family = AF_INET6;
    } else {
        return std::nullopt;
    }
    // Eight hex digits make one 32-bit word: one word for IPv4, four for IPv6. In "0100007F:1F90"
    // the word is 0x0100007F; stored in little-endian order its bytes are 7F 00 00 01, which is
    // 127.0.0.1. The port is 0x1F90, which is 8080.
    for (std::size_t word = 0; word * 8 < hex_address.size(); ++word) {
        std::uint32_t value = 0;
        auto piece = hex_address.substr(word * 8, 8);
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value, 16);
        if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
        // Copying the number in host byte order undoes the kernel's printing and restores the
        // network-order bytes.
        std::memcpy(e.address.data() + word * 4, &value, 4);
    }
    std::uint32_t port = 0;
    auto [end, ec] = std::from_chars(hex_port.data(), hex_port.data() + hex_port.size(), port, 16);
    // Rejects an empty port, trailing characters, and any value above 65535.
    if (ec != std::errc{} || end != hex_port.data() + hex_port.size() || hex_port.empty() || port > 0xffff) {
        return std::nullopt;
    }
    e.port = static_cast<std::uint16_t>(port);
    return e;
}

// Accepts only a whole non-empty string of digits that fits in Number. Trailing text or an
// overflow gives nullopt.
template <typename Number>
std::optional<Number> parse_decimal(std::string_view text) {
    Number value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Splits on runs of spaces and tabs. Leading, trailing and repeated blanks produce no empty
// fields.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        auto start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// nullopt when the file cannot be opened, for example when the /proc table is absent.
std::optional<std::string> read_whole(const char* path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

}  // namespace

// An error means the lookup itself failed, so the caller can try another way. An empty optional
// means the kernel has no such connection.
Result<std::optional<SocketOwner>> owner_by_netlink(const TcpEnds& ends) {
    if (ends.local.family != ends.remote.family ||
        (ends.local.family != AF_INET && ends.local.family != AF_INET6)) {
        return error("not an IPv4 or IPv6 connection");
    }
    Fd sock(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (sock.get() < 0) return error(system_error(errno));
    // The kernel answers at once; the limit only guards against a table that never does.
    timeval limit{1, 0};
    ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = static_cast<std::uint8_t>(ends.local.family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All bits set asks about sockets in every TCP state, not just established ones.
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(ends.local.port);
    message.request.id.idiag_dport = htons(ends.remote.port);
    // For IPv4 only the first 4 bytes are filled; the rest stay zero from the value-initialised
    // message.
    std::memcpy(message.request.id.idiag_src, ends.local.address.data(), address_size(ends.local.family));
    std::memcpy(message.request.id.idiag_dst, ends.remote.address.data(), address_size(ends.remote.family));
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(sock.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return error(system_error(errno));

    alignas(nlmsghdr) char buffer[8192];
    // If no answer arrives, the one-second receive timeout makes recv fail, and this returns an
    // error instead of blocking.
    for (;;) {
        ssize_t got = ::recv(sock.get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return error(system_error(errno));
        if (got == 0) return error("no answer from the socket table");
        auto left = static_cast<int>(got);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            // Messages whose sequence number is not that of the request are skipped.
            if (h->nlmsg_seq != message.header.nlmsg_seq) continue;
            if (h->nlmsg_type == NLMSG_ERROR) {
                if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return error("a short answer from the socket table");
                int err = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
                if (err == 0) continue;  // an acknowledgement
                if (err == ENOENT) return std::optional<SocketOwner>{};
                return error(system_error(err));
            }
            if (h->nlmsg_type == NLMSG_DONE) return std::optional<SocketOwner>{};
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return error("a short answer from the socket table");
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // An exact lookup falls back to a listener on the port: only the connection counts.
            if (ntohs(found->id.idiag_sport) != ends.local.port || ntohs(found->id.idiag_dport) != ends.remote.port) {
                return std::optional<SocketOwner>{};
            }
            return std::optional<SocketOwner>{SocketOwner{found->idiag_uid, found->idiag_inode}};
        }
    }
}

// The first row whose local and remote ends both match gives the owner. Rows with too few fields
// or an unparsable uid or inode are skipped.
std::optional<SocketOwner> owner_in_proc_table(std::string_view table, const TcpEnds& ends) {
    // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ..."
    constexpr std::size_t kLocal = 1, kRemote = 2, kUid = 7, kInode = 9;
    while (!table.empty()) {
        auto eol = table.find('\n');
        auto line = table.substr(0, eol);
        table = eol == std::string_view::npos ? std::string_view{} : table.substr(eol + 1);
        auto fields = fields_of(line);
        // The column header line has enough fields, but its address columns contain no colon, so
        // parse_proc_end rejects it on the next line.
        if (fields.size() <= kInode) continue;
        auto local = parse_proc_end(fields[kLocal]);
        auto remote = parse_proc_end(fields[kRemote]);
        if (!local || !remote || !same_end(*local, ends.local) || !same_end(*remote, ends.remote)) continue;
        auto uid = parse_decimal<uid_t>(fields[kUid]);
        auto inode = parse_decimal<std::uint64_t>(fields[kInode]);
        if (!uid || !inode) continue;
        return SocketOwner{*uid, *inode};
    }
    return std::nullopt;
}

// The IPv4 table is searched before the IPv6 table. A table that cannot be read is skipped.
std::optional<SocketOwner> owner_by_proc(const TcpEnds& ends) {
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        auto table = read_whole(path);
        if (!table) continue;
        if (auto owner = owner_in_proc_table(*table, ends)) return owner;
    }
    return std::nullopt;
}

// nullopt when the descriptor is not a connected IPv4 or IPv6 socket, or when no matching socket
// is found in this machine's tables.
std::optional<uid_t> peer_owner(int fd) {
    sockaddr_storage ours{}, theirs{};
    socklen_t ours_size = sizeof ours, theirs_size = sizeof theirs;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &ours_size) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirs_size) != 0) {
        return std::nullopt;
    }
    auto our_end = endpoint_of(ours);
    auto their_end = endpoint_of(theirs);
    if (!our_end || !their_end) return std::nullopt;
    // The connecting socket: its own end is our peer, its peer is us.
    TcpEnds ends{*their_end, *our_end};
    std::optional<SocketOwner> owner;
    // /proc is consulted only when the netlink request fails. If netlink answers that no such
    // socket exists, that answer stands.
    if (auto asked = owner_by_netlink(ends)) {
        owner = *asked;
    } else {
        owner = owner_by_proc(ends);
    }
    // A matching entry with inode 0 is not counted as having an owner.
    if (!owner || owner->inode == 0) return std::nullopt;
    return owner->uid;
}

}  // namespace corvane::net
