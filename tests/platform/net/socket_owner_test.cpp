// Who opened the other end of a loopback connection, asked of the kernel's real socket
// table (both ways), and read from table text.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <optional>

#include "platform/net/socket_owner.hpp"
#include "support/other_user.hpp"

using namespace corvane;

namespace {

// Owns one descriptor. A move leaves -1 in the source so only one object closes it, and reset
// marks the slot -1, so a second reset does nothing.
class Fd {
public:
    // Declaring the move constructor implicitly deletes copying, so an Fd cannot be closed twice
    // through a copy.
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

struct Listener {
    Fd fd;
    std::uint16_t port = 0;
};

// Port 0 lets the kernel pick a port, which getsockname reads back. EXPECT is used here instead of
// ASSERT because gtest's ASSERT cannot return from a function that returns a value.
Listener listen_on_loopback() {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd.get(), 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    return Listener{std::move(fd), ntohs(addr.sin_port)};
}

// The connect completes once the listener has queued it, so the matching accept can happen
// afterwards.
Fd connect_to(std::uint16_t port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

// The port is in host order, as ntohs produced it; the address bytes are written in network order.
net::Endpoint loopback4(std::uint16_t port) { return {AF_INET, {127, 0, 0, 1}, port}; }
net::Endpoint loopback6(std::uint16_t port) { return {AF_INET6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, port}; }

// The connecting socket's ends, as seen from the accepted one.
net::TcpEnds connecting_ends(int accepted) {
    sockaddr_in ours{}, theirs{};
    socklen_t a = sizeof ours, b = sizeof theirs;
    ::getsockname(accepted, reinterpret_cast<sockaddr*>(&ours), &a);
    ::getpeername(accepted, reinterpret_cast<sockaddr*>(&theirs), &b);
    // The client's port comes first and the listener side's port second, matching the order used
    // for the connecting socket's entry. The address is fixed because every connection here is on
    // loopback.
    return {loopback4(ntohs(theirs.sin_port)), loopback4(ntohs(ours.sin_port))};
}

}  // namespace

// The kernel's peer credentials, the netlink query and the proc table must all name the effective
// uid, and both table lookups must land on the same non-zero inode.
TEST(SocketOwner, OurOwnConnectionIsOurs) {
    auto listener = listen_on_loopback();
    auto client = connect_to(listener.port);
    Fd accepted(::accept(listener.fd.get(), nullptr, nullptr));

    EXPECT_EQ(net::peer_owner(accepted.get()), ::geteuid());
    // Both ways of asking see the same socket.
    auto ends = connecting_ends(accepted.get());
    // The outer result fails only if the query itself fails. An empty inner value means no
    // matching socket was found.
    auto by_netlink = net::owner_by_netlink(ends);
    ASSERT_TRUE(by_netlink) << by_netlink.error();
    ASSERT_TRUE(by_netlink->has_value());
    auto by_proc = net::owner_by_proc(ends);
    ASSERT_TRUE(by_proc.has_value());
    EXPECT_EQ((*by_netlink)->uid, ::geteuid());
    EXPECT_EQ(by_proc->uid, ::geteuid());
    EXPECT_NE(by_proc->inode, 0u);
    EXPECT_EQ((*by_netlink)->inode, by_proc->inode);
}

TEST(SocketOwner, AnotherUsersConnectionIsTheirs) {
    // Skipped unless the suite can connect as a different uid.
    if (!test::OtherUserClient::possible()) GTEST_SKIP() << "connecting as another user needs root";
    auto listener = listen_on_loopback();
    test::OtherUserClient other(listener.port, {""});
    Fd accepted(::accept(listener.fd.get(), nullptr, nullptr));

    // Both the peer credentials and the proc table must name the other user's uid, not ours.
    EXPECT_EQ(net::peer_owner(accepted.get()), test::OtherUserClient::kUid);
    auto by_proc = net::owner_by_proc(connecting_ends(accepted.get()));
    ASSERT_TRUE(by_proc.has_value());
    EXPECT_EQ(by_proc->uid, test::OtherUserClient::kUid);

    // Closing our end first lets the other client's report show it was connected and kept no
    // socket open.
    accepted.reset();
    auto report = other.report();
    EXPECT_TRUE(report.connected);
    EXPECT_EQ(report.still_open, 0u);
}

// The client writes and then closes. After that, the peer credentials must give no owner, and any
// netlink entry still present must carry inode 0.
TEST(SocketOwner, APeerThatLetGoOfItsSocketHasNoOwner) {
    // A socket closed by its process lingers in the table with uid 0 whoever opened it;
    // to a program running as root that must not read as its own.
    auto listener = listen_on_loopback();
    auto client = connect_to(listener.port);
    Fd accepted(::accept(listener.fd.get(), nullptr, nullptr));
    // The request text is 20 bytes, and the send must take all of them at once.
    ASSERT_EQ(::send(client.get(), "GET /cb HTTP/1.1\r\n\r\n", 20, 0), 20);
    client.reset();

    EXPECT_EQ(net::peer_owner(accepted.get()), std::nullopt);
    auto by_netlink = net::owner_by_netlink(connecting_ends(accepted.get()));
    ASSERT_TRUE(by_netlink) << by_netlink.error();
    if (by_netlink->has_value()) {
        EXPECT_EQ((*by_netlink)->inode, 0u);
    }
}

TEST(SocketOwner, NoSuchConnectionIsNothing) {
    auto listener = listen_on_loopback();
    // The listener's port is in the table, but no connection from port 9 to it.
    net::TcpEnds ends{loopback4(9), loopback4(listener.port)};
    auto by_netlink = net::owner_by_netlink(ends);
    ASSERT_TRUE(by_netlink) << by_netlink.error();
    EXPECT_FALSE(by_netlink->has_value());
    EXPECT_FALSE(net::owner_by_proc(ends).has_value());
}

// Runs owner_in_proc_table over fixed table text. The same connection is asked for in both
// directions, and malformed rows are included.
TEST(SocketOwnerTable, FindsTheConnectingSocketInTableText) {
    static_assert(std::endian::native == std::endian::little, "the fixture is a little-endian machine's table");
    // 127.0.0.1:8080 listens; 127.0.0.1:50000 connected to it (uid 1000) and was accepted
    // (the accepted socket, uid 0); 50001 is in time-wait; 50002 is a dual-stack socket
    // in tcp6; ::1 port 50003 a plain IPv6 one.
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 5555 1 "
        "0000000000000000 100 0 0 10 0\n"
        "   1: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 777 1 "
        "0000000000000000 20 4 30 10 -1\n"
        "   2: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 12345 1 "
        "0000000000000000 20 4 30 10 -1\n"
        "   3: 0100007F:C351 0100007F:1F90 06 00000000:00000000 03:00001770 00000000     0        0 0 3 "
        "0000000000000000\n"
        "   4: garbage\n"
        "   5: 0100007G:C352 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 1 1\n";
    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:C352 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 "
        "00:00000000 00000000 65534        0 999 1 0000000000000000 20 4 30 10 -1\n"
        "   1: 00000000000000000000000001000000:C353 00000000000000000000000001000000:1F90 01 00000000:00000000 "
        "00:00000000 00000000  1001        0 998 1 0000000000000000 20 4 30 10 -1\n";

    struct Case {
        const char* what;
        std::string_view table;
        net::TcpEnds ends;
        std::optional<net::SocketOwner> owner;
    };
    // Swapping the ends finds the accepted socket instead of the connecting one. A time-wait row
    // yields uid 0 and inode 0 rather than no match. Rows that fail to parse are skipped without
    // ending the search. A mapped IPv4 entry in tcp6 answers an IPv4 query, but a plain IPv6 one
    // does not. An empty table yields nothing.
    const Case cases[] = {
        {"the connecting socket, not the accepted one", tcp, {loopback4(50000), loopback4(8080)}, net::SocketOwner{1000, 12345}},
        {"the accepted socket when asked for it", tcp, {loopback4(8080), loopback4(50000)}, net::SocketOwner{0, 777}},
        {"time-wait: no process holds it", tcp, {loopback4(50001), loopback4(8080)}, net::SocketOwner{0, 0}},
        {"an unreadable address is skipped", tcp, {loopback4(50002), loopback4(8080)}, std::nullopt},
        {"no such connection", tcp, {loopback4(50009), loopback4(8080)}, std::nullopt},
        {"an IPv4 end in its mapped form", tcp6, {loopback4(50002), loopback4(8080)}, net::SocketOwner{65534, 999}},
        {"an IPv6 connection", tcp6, {loopback6(50003), loopback6(8080)}, net::SocketOwner{1001, 998}},
        {"an IPv6 end is not an IPv4 one", tcp6, {loopback4(50003), loopback4(8080)}, std::nullopt},
        {"an empty table", "", {loopback4(50000), loopback4(8080)}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = net::owner_in_proc_table(c.table, c.ends);
        // Presence is asserted first, so the fields below are read only when both sides hold an
        // owner; when both are empty, the loop moves on.
        ASSERT_EQ(found.has_value(), c.owner.has_value()) << c.what;
        if (!found) continue;
        EXPECT_EQ(found->uid, c.owner->uid) << c.what;
        EXPECT_EQ(found->inode, c.owner->inode) << c.what;
    }
}
