#pragma once
// A process of another local user (uid and gid 65534, "nobody") that connects to a
// loopback port: what a hostile neighbour on a shared computer can do. Only root can start
// one; tests skip themselves otherwise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

class OtherUserClient {
public:
    static constexpr unsigned kUid = 65534;

    // Whether this process may start one (it runs as root).
    static bool possible();

    // Forks a child that becomes the other user, then opens one connection to
    // 127.0.0.1:port for each entry of `requests` and sends that text on it (an empty
    // entry: a connection that never sends a byte). The child keeps every connection
    // open until the server closes it or `patience` has passed, then reports.
    OtherUserClient(std::uint16_t port, std::vector<std::string> requests, int patience_ms = 5000);
    // Ends the child, closing whatever it still holds.
    ~OtherUserClient();
    OtherUserClient(const OtherUserClient&) = delete;
    OtherUserClient& operator=(const OtherUserClient&) = delete;

    struct Report {
        bool connected = false;        // every connection was made, as the other user
        std::size_t bytes_received = 0;  // everything the server sent on all of them
        std::size_t still_open = 0;      // connections the server had not closed in time
    };
    // Waits for the child's report. The child then keeps what is still open until the
    // destructor runs.
    Report report();

private:
    int pid_ = -1;
    int report_fd_ = -1;
    int go_fd_ = -1;
};

}  // namespace corvane::test
