#pragma once
// A fake HTTP(S) peer on 127.0.0.1 for tests: a real server (cpp-httplib) on an ephemeral
// port, on threads of its own, that answers with scripted replies and records every request.
//
//   corvane::test::FakeService svc;                        // http; FakeService({.tls = true}) for https
//   svc.on("GET", "/devices", Reply{.body = R"({"devices":[]})"});    // every GET /devices
//   svc.once("POST", "/send", Reply{.status = 500});       // the next POST /send only, then `on`
//   svc.on("GET", "/feed", [](const Recorded& r) { return Reply{.body = r.param("since")}; });
//   fetch(... svc.url("/devices") ...);
//   ASSERT_TRUE(svc.wait_for_requests(1));
//   EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer t");
//
// Routing is by method and exact path as sent, without the query; a HEAD request without
// a script of its own gets the GET script's reply (headers only). A request without a
// script gets 404 with an empty body. One-shot replies (`once`) are served first, in the
// order given; then the standing reply or handler of `on`. Handlers run on the server's
// threads: keep what they capture thread-safe.
//
// With tls, the service makes a test CA and a certificate for 127.0.0.1 and localhost at
// start, and points SSL_CERT_FILE at the CA while it lives (restored afterwards), which is
// how the HTTP client learns to trust it.
//
// A Range header is recorded but never acted on: the reply is exactly the scripted one
// (`ranged` builds the reply of a server that honours it, for a handler to return).
// Connections are kept alive between requests, as a real server would.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace corvane::test {

using namespace std::chrono_literals;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the service received it.
struct Recorded {
    std::string method;
    std::string path;                                // as sent (percent-encoding kept), without the query
    std::string query;                               // the raw query after "?", as sent ("" when none)
    std::multimap<std::string, std::string> params;  // the query, decoded
    HeaderList headers;
    std::string body;  // the whole body (chunked uploads reassembled)

    // The first header or query value with that name ("" when absent); header names
    // compare case-insensitively.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    std::string param(std::string_view name) const;
};

// What the service sends back.
struct Reply {
    int status = 200;
    std::string body{};
    std::string content_type = "application/json";  // "" sends none
    HeaderList headers{};                           // extra headers (Location, Content-Range, Retry-After ...)

    // Wait this long before answering (the status line included).
    std::chrono::milliseconds delay{0};

    // A streamed body: each chunk is sent with chunk_delay before it (body is then unused).
    // Without `length` the reply is chunked; with it, it carries that Content-Length, and when
    // the chunks add up to less, the connection is dropped after the last one (a cut download).
    std::vector<std::string> chunks{};
    std::chrono::milliseconds chunk_delay{0};
    std::optional<std::size_t> length{};

    // Black hole: send nothing (or, with chunks, nothing after them) and hold the connection
    // until the client closes it or the service stops.
    bool hang = false;

    // A body read from a file as it is sent, never held whole in memory: `file_length`
    // bytes from `file_offset` (to the end of the file when none), with their
    // Content-Length (`body` and `chunks` are then unused).
    std::filesystem::path file{};
    std::uint64_t file_offset = 0;
    std::optional<std::uint64_t> file_length{};

    // The headers announce the whole body, then the connection drops after this many of
    // its bytes: a download cut in the middle. For `body` and `file`.
    std::optional<std::uint64_t> cut_after{};
};

// What a server that honours Range answers for `file`: 200 with the whole file when the
// request has no Range, 206 with its Content-Range for "bytes=N-", 416 when N is past
// the end.
Reply ranged(const std::filesystem::path& file, const Recorded& request);

using Handler = std::function<Reply(const Recorded&)>;

struct FakeServiceOptions {
    bool tls = false;
};

class FakeService {
public:
    explicit FakeService(FakeServiceOptions options = {});
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:{port}" (https with tls) followed by `path`.
    std::string url(std::string_view path = "") const;
    // The test CA's PEM file (empty without tls).
    const std::filesystem::path& ca_file() const { return ca_file_; }

    // Scripts. Safe to call while requests are being served.
    void on(const std::string& method, const std::string& path, Reply reply);
    void on(const std::string& method, const std::string& path, Handler handler);
    void once(const std::string& method, const std::string& path, Reply reply);

    // The request log (a copy), oldest first.
    std::vector<Recorded> requests() const;
    std::size_t request_count() const;
    // Waits until at least n requests have arrived; false on time-out.
    bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = 10s) const;

    // How many client connections the service has seen close while it was still answering
    // (a hanging reply whose peer went away, or a streamed reply that could not be written).
    std::size_t closed_connections() const;
    // Waits until at least n such closes were seen; false on time-out.
    bool wait_for_closed(std::size_t n, std::chrono::milliseconds timeout = 10s) const;

private:
    struct Route {
        std::deque<Reply> queued;
        Handler standing;
    };

    Reply route(const Recorded& request);
    void serve(const httplib::Request& request, httplib::Response& response);
    // Waits for `d` unless the service stops first; false when it stopped.
    bool pause(std::chrono::milliseconds d);
    void note_closed();
    bool stopping() const;
    // Blocks until the peer of `fd` has closed or the service stops.
    void hold(int fd);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
    std::filesystem::path dir_;
    std::filesystem::path ca_file_;
    std::optional<std::string> saved_cert_file_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    std::vector<Recorded> log_;
    std::size_t closed_ = 0;
    std::map<int, int> connections_;  // server-side socket -> the client's port
    bool stopping_ = false;
};

}  // namespace corvane::test
