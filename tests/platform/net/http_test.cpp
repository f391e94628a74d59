/*
 * Drives net::fetch end to end against a FakeService. The service is scripted per method and path
 * with Reply values and records every request it receives. run blocks on one fetch, and get builds
 * a request that sets only a URL. StringSource and FailingSource feed streamed uploads, while
 * LoopbackSocket and FullListener make endpoints that refuse connections or never complete them.
 * Tests cover status and header passing, body caps, streaming both ways through on_head and
 * on_body, time-outs and the stall guard, redirects, scheme and header checks, TLS, and cancelling
 * a fetch that loses a race, often confirming through wait_for_closed that the connection was
 * closed.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/net/http.hpp"
#include "support/fake_service.hpp"

using namespace corvane;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using corvane::test::FakeService;
using corvane::test::Reply;
using runtime::block_on;
using runtime::Task;

namespace {

// block_on drives the fetch coroutine to completion on the caller's thread of control and hands
// back its Outcome.
net::Outcome run(net::Request request) { return block_on(net::fetch(std::move(request))); }

// Sets only the URL, and tests that never set a method expect the recorded method to be "GET".
net::Request get(std::string url) {
    net::Request r;
    r.url = std::move(url);
    return r;
}

// A deterministic byte pattern, so a lost or reordered chunk shows.
std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    // For example, i=0 gives 'a' and i=1 gives 'h'. At i=251 the i/251 term adds 1, giving
    // (1757+1)%26=16, which is 'q'. That shift every 251 bytes breaks the 26-byte period, so a
    // chunk moved by a multiple of 26 still shows.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// Serves `data` in pieces of at most `piece` bytes.
class StringSource : public net::BodySource {
public:
    StringSource(std::string data, std::size_t piece) : data_(std::move(data)), piece_(piece) {}
    Result<std::size_t> read(char* out, std::size_t max) override {
        // Each read returns the smallest of the caller's room, the piece size and what is left.
        // Once pos_ reaches the end it returns 0 bytes.
        std::size_t n = std::min({max, piece_, data_.size() - pos_});
        data_.copy(out, n, pos_);
        pos_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t piece_;
    std::size_t pos_ = 0;
};

// Every read fails, and the test expects this text to come back as the failure message.
class FailingSource : public net::BodySource {
public:
    Result<std::size_t> read(char*, std::size_t) override { return error("disk on fire"); }
};

// A TCP socket bound to an ephemeral port on 127.0.0.1.
class LoopbackSocket {
public:
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
    // socket never listens, so a connect to it is refused.
    LoopbackSocket() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = address(0);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("bind failed");
        // sin_port is in network byte order, so it is converted before being used in url().
        port_ = ntohs(a.sin_port);
    }
    // The descriptor is closed here, and copying is deleted so that exactly one object closes it.
    ~LoopbackSocket() { close(fd_); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int fd() const { return fd_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }
    static sockaddr_in address(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        return a;
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A listener whose accept queue is full: the kernel drops further connection attempts, so
// a connect never completes.
class FullListener {
public:
    // socket_ is constructed before this body runs, so its descriptor can listen with a backlog of
    // 0. The four connects are non-blocking and return at once, and their descriptors are kept so
    // the attempts stay pending until the destructor.
    FullListener() {
        if (listen(socket_.fd(), 0) != 0) throw std::runtime_error("listen failed");
        sockaddr_in a = LoopbackSocket::address(socket_.port());
        for (int i = 0; i < 4; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(c);
        }
    }
    // Closing the fillers lets the kernel drop the queued attempts, and then socket_ closes the
    // listener.
    ~FullListener() {
        for (int c : fillers_) close(c);
    }
    std::string url() const { return socket_.url(); }

private:
    LoopbackSocket socket_;
    std::vector<int> fillers_;
};

}  // namespace

// The caller's headers, query and user agent must reach the service unchanged, and reply headers
// must come back findable by name.
TEST(Http, GoodReplyCarriesStatusHeadersAndBody) {
    FakeService svc;
    svc.on("GET", "/hello", Reply{.body = R"({"hi":1})", .headers = {{"X-Answer", "42"}}});
    auto request = get(svc.url("/hello?x=1&y=a%20b"));
    request.headers = {net::bearer("secret-token"), {"X-Trace", "t1"}};
    request.user_agent = "Corvane Desktop (https://corvane.space)";

    auto outcome = run(request);

    ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
    EXPECT_EQ(outcome.response().status, 200);
    EXPECT_EQ(outcome.response().body, R"({"hi":1})");
    // The script sent "X-Answer", so a lookup by its lowercase name shows that header() ignores
    // case.
    EXPECT_EQ(outcome.response().header("x-answer"), "42");
    // This Reply named no content type, so this is the fake's default type passing through.
    EXPECT_EQ(outcome.response().header("content-type"), "application/json");
    EXPECT_EQ(outcome.response().header("X-Missing"), std::nullopt);
    // With no redirect, the effective URL is the requested one, query included.
    EXPECT_EQ(outcome.response().effective_url, svc.url("/hello?x=1&y=a%20b"));
    auto seen = svc.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/hello");
    EXPECT_EQ(seen.query, "x=1&y=a%20b");
    // The raw query keeps %20, and param() decodes it to a space.
    EXPECT_EQ(seen.param("y"), "a b");
    EXPECT_EQ(seen.header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(seen.header("X-Trace"), "t1");
    EXPECT_EQ(seen.header("User-Agent"), "Corvane Desktop (https://corvane.space)");
    EXPECT_EQ(seen.body, "");
}

TEST(Http, MethodsAndInMemoryBodiesArriveAsGiven) {
    struct Case {
        std::string method;
        std::string body;
        std::optional<std::string> content_type;
    };
    const Case cases[] = {
        {"GET", "", std::nullopt},    {"POST", R"({"text":"hi"})", "application/json"},
        {"POST", "", std::nullopt},   {"PUT", "raw bytes", std::nullopt},
        {"DELETE", "", std::nullopt}, {"PATCH", "x=1", "text/plain"},
    };
    FakeService svc;
    // Every method is scripted at the same path with status 204 and an empty content type.
    for (const auto& c : cases) svc.on(c.method, "/m", Reply{.status = 204, .content_type = ""});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.body);
        auto request = get(svc.url("/m"));
        request.method = c.method;
        request.body = c.body;
        // Content-Type is added only for cases that name one, so the check below also covers its
        // absence.
        if (c.content_type) request.headers.emplace_back("Content-Type", *c.content_type);
        auto outcome = run(request);
        ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
        EXPECT_EQ(outcome.response().status, 204);
        auto seen = svc.requests().back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.body, c.body);
        // Never curl's form label when the caller named no type.
        EXPECT_EQ(seen.header("Content-Type"), c.content_type.value_or(""));
        // For methods that carry a body, Content-Length must always be sent, even "0" for the
        // empty POST.
        if (c.method != "GET" && c.method != "DELETE") {
            EXPECT_EQ(seen.header("Content-Length"), std::to_string(c.body.size()));
        }
    }
    // HEAD: the GET script's status and headers, no body.
    svc.on("GET", "/h", Reply{.body = "not sent", .headers = {{"ETag", "\"v1\""}}});
    auto head = get(svc.url("/h"));
    head.method = "HEAD";
    auto outcome = run(head);
    ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
    EXPECT_EQ(outcome.response().status, 200);
    EXPECT_EQ(outcome.response().header("ETag"), "\"v1\"");
    // The script has a body, but a HEAD reply must arrive with none.
    EXPECT_EQ(outcome.response().body, "");
    EXPECT_EQ(svc.requests().back().method, "HEAD");
}

// 4xx and 5xx statuses count as successful exchanges and are returned with their bodies. They are
// not failures.
TEST(Http, ErrorStatusIsAReplyNotAFailure) {
    FakeService svc;
    svc.on("GET", "/gone", Reply{.status = 404, .body = "no such thing", .content_type = "text/plain"});
    svc.on("POST", "/broken", Reply{.status = 503});
    auto missing = run(get(svc.url("/gone")));
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing.response().status, 404);
    EXPECT_EQ(missing.response().body, "no such thing");
    auto request = get(svc.url("/broken"));
    request.method = "POST";
    auto broken = run(request);
    ASSERT_TRUE(broken.ok());
    EXPECT_EQ(broken.response().status, 503);
}

// A refusal must be reported as kind connect with a message, not as a time-out.
TEST(Http, RefusedConnectionIsAConnectFailure) {
    LoopbackSocket bound_but_not_listening;
    auto outcome = run(get(bound_but_not_listening.url()));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failure().kind, net::Failure::Kind::connect);
    EXPECT_FALSE(outcome.timed_out());
    EXPECT_FALSE(outcome.failure().message.empty());
}

// A black-holed request ends as a time-out, by its own limit or, without one, by the stall
// guard, and its connection is closed.
TEST(Http, ConnectTimeoutIsATimeout) {
    // The connect never completes, so only connect_timeout can end it. The 10 s bound shows that
    // no longer built-in wait took over instead.
    FullListener listener;
    auto request = get(listener.url());
    request.connect_timeout = 300ms;
    auto started = std::chrono::steady_clock::now();
    auto outcome = run(request);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.timed_out()) << outcome.failure().message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(Http, UnansweredRequestTimesOutAndClosesItsConnection) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> timeout;
        std::chrono::seconds stall_window;
    };
    // In the first case the 60 s stall window is far off, so the 300 ms time-out must fire. In the
    // second there is no time-out, so only the 1 s stall guard can end the request.
    for (const Case& c : {Case{"own time-out", 300ms, 60s}, Case{"stall guard", std::nullopt, 1s}}) {
        SCOPED_TRACE(c.name);
        FakeService svc;
        svc.on("GET", "/void", Reply{.hang = true});
        auto request = get(svc.url("/void"));
        request.timeout = c.timeout;
        request.stall_window = c.stall_window;
        auto started = std::chrono::steady_clock::now();

        auto outcome = run(request);

        ASSERT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.timed_out()) << outcome.failure().message;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
        // The fake must see its one hung connection closed once the request gives up.
        EXPECT_TRUE(svc.wait_for_closed(1));
    }
}

// A 200 ms delay stays well under the 5 s limit, so the time-out must not fire early.
TEST(Http, SlowReplyWithinTheTimeoutArrives) {
    FakeService svc;
    svc.on("GET", "/slow", Reply{.body = "late", .delay = 200ms});
    auto request = get(svc.url("/slow"));
    request.timeout = 5s;
    auto outcome = run(request);
    ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
    EXPECT_EQ(outcome.response().body, "late");
}

TEST(Http, BodyOverTheCapIsTooLarge) {
    FakeService svc;
    svc.on("GET", "/big", Reply{.body = std::string(1000, 'x')});
    svc.on("GET", "/streamed", Reply{.chunks = {std::string(600, 'x'), std::string(600, 'y')}});

    auto exact = get(svc.url("/big"));
    // A body exactly as long as max_body fits, so the cap is inclusive.
    exact.max_body = 1000;
    auto fits = run(exact);
    ASSERT_TRUE(fits.ok()) << fits.failure().message;
    EXPECT_EQ(fits.response().body.size(), 1000u);

    // One byte under the cap must fail both a single 1000-byte body and a 1200-byte body sent in
    // two chunks.
    for (const char* path : {"/big", "/streamed"}) {
        SCOPED_TRACE(path);
        auto request = get(svc.url(path));
        request.max_body = 999;
        auto outcome = run(request);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.failure().kind, net::Failure::Kind::too_large);
    }
}

TEST(Http, StreamedUploadArrivesWhole) {
    // 3 MiB is exactly 12 pieces of 256 KiB, so the extra 17 bytes force a short final piece.
    const std::string data = pattern(3 * 1024 * 1024 + 17);
    struct Case {
        const char* name;
        std::optional<std::uint64_t> size;
    };
    // Without stream_size the upload must go chunked; with it, a Content-Length is sent instead.
    for (const Case& c : {Case{"chunked", std::nullopt}, Case{"with length", data.size()}}) {
        SCOPED_TRACE(c.name);
        FakeService svc;
        svc.on("PUT", "/upload", Reply{.status = 201});
        auto request = get(svc.url("/upload"));
        request.method = "PUT";
        request.headers = {{"Content-Type", "application/octet-stream"}};
        // The factory makes a new source on each call. It captures data by reference, which lives
        // until the end of this iteration.
        request.stream = [&] { return std::make_unique<StringSource>(data, 256 * 1024); };
        request.stream_size = c.size;

        auto outcome = run(request);

        ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
        EXPECT_EQ(outcome.response().status, 201);
        auto seen = svc.requests().at(0);
        EXPECT_EQ(seen.method, "PUT");
        EXPECT_EQ(seen.body.size(), data.size());
        // Compared with EXPECT_TRUE so that a failure does not print both multi-megabyte strings.
        EXPECT_TRUE(seen.body == data);
        if (c.size) {
            EXPECT_EQ(seen.header("Content-Length"), std::to_string(data.size()));
        } else {
            EXPECT_EQ(seen.header("Transfer-Encoding"), "chunked");
        }
    }
}

// When the body is resent, the factory is called again, so built reaches 2 and the second address
// gets the whole body rather than a drained stream.
TEST(Http, ResentBodyIsRebuiltFromAFreshStream) {
    // A 307 makes curl send the body again, to the new address.
    FakeService svc;
    svc.on("POST", "/first", Reply{.status = 307, .content_type = "", .headers = {{"Location", "/second"}}});
    svc.on("POST", "/second", Reply{.body = "ok"});
    const std::string data = pattern(200 * 1024);
    std::atomic<int> built = 0;
    auto request = get(svc.url("/first"));
    request.method = "POST";
    request.stream = [&] {
        ++built;
        return std::make_unique<StringSource>(data, 16 * 1024);
    };
    // With the size known, the body goes out with a Content-Length to both addresses.
    request.stream_size = data.size();

    auto outcome = run(request);

    ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
    EXPECT_EQ(outcome.response().body, "ok");
    EXPECT_EQ(outcome.response().effective_url, svc.url("/second"));
    EXPECT_EQ(built.load(), 2);
    auto seen = svc.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, "/second");
    EXPECT_TRUE(seen[1].body == data);
}

TEST(Http, StreamedDownloadReachesTheSinkInOrder) {
    FakeService svc;
    std::vector<std::string> chunks;
    // Each chunk is one byte longer than the one before, so the 40 pieces all have different
    // sizes.
    for (int i = 0; i < 40; ++i) chunks.push_back(pattern(50 * 1024 + i));
    std::string whole;
    for (const auto& c : chunks) whole += c;
    // The fake answers a Range request exactly as scripted.
    svc.on("GET", "/file",
           Reply{.status = 206,
                 .content_type = "application/octet-stream",
                 .headers = {{"Content-Range", "bytes 5-" + std::to_string(whole.size() + 4) + "/*"}},
                 .chunks = chunks,
                 .chunk_delay = 2ms,
                 .length = whole.size()});

    std::vector<std::string> events;
    std::string received;
    auto request = get(svc.url("/file"));
    request.headers = {{"Range", "bytes=5-"}};
    // The body is far larger than 10 bytes and still succeeds, because streamed bodies go to
    // on_body and are not kept.
    request.max_body = 10;  // the cap is for bodies kept in memory only
    // Records the status and Content-Range once. The expected events show the head arriving before
    // any body chunk.
    request.on_head = [&](long status, const net::Headers& headers) -> Status {
        std::string range;
        for (const auto& [k, v] : headers)
            if (k == "Content-Range") range = v;
        events.push_back("head " + std::to_string(status) + " " + range);
        return {};
    };
    request.on_body = [&](std::string_view chunk) -> Status {
        // A "body" mark is added only on the first chunk, so the event list stays two entries long
        // however many chunks arrive.
        if (received.empty()) events.push_back("body");
        received.append(chunk);
        return {};
    };

    auto outcome = run(request);

    ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
    EXPECT_EQ(outcome.response().status, 206);
    // The streamed body is not also kept in the response.
    EXPECT_EQ(outcome.response().body, "");
    EXPECT_TRUE(received == whole);
    EXPECT_EQ(events,
              (std::vector<std::string>{"head 206 bytes 5-" + std::to_string(whole.size() + 4) + "/*", "body"}));
    EXPECT_EQ(svc.requests().at(0).header("Range"), "bytes=5-");
}

TEST(Http, LargeInMemoryBodiesTravelBothWays) {
    FakeService svc;
    const std::string data = pattern(8 * 1024 * 1024);
    // The handler echoes the recorded body. Sending 8 MiB with no max_body set shows the default
    // cap admits at least that much in memory.
    svc.on("POST", "/echo", [](const test::Recorded& r) { return Reply{.body = r.body}; });
    auto request = get(svc.url("/echo"));
    request.method = "POST";
    request.body = data;
    auto outcome = run(request);
    ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
    EXPECT_TRUE(outcome.response().body == data);
}

// The redirect's 302 never reaches on_head; only the final 200 does. Refusing it must end the
// request with that refusal's text, before "first" is passed to on_body, and close the connection.
TEST(Http, ARefusedHeadEndsTheRequestBeforeItsBody) {
    // The body never ends: refusing the head is what ends the request.
    FakeService svc;
    svc.on("GET", "/endless", Reply{.status = 200, .chunks = {"first"}, .hang = true});
    svc.on("GET", "/redirect", Reply{.status = 302, .headers = {{"Location", "/endless"}}});
    std::vector<long> heads;
    bool body = false;
    auto request = get(svc.url("/redirect"));
    request.on_head = [&](long status, const net::Headers&) -> Status {
        heads.push_back(status);
        return error("not wanted");
    };
    request.on_body = [&](std::string_view) -> Status {
        body = true;
        return {};
    };
    auto outcome = run(request);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failure().kind, net::Failure::Kind::sink_failed);
    EXPECT_EQ(outcome.failure().message, "not wanted");
    EXPECT_EQ(heads, std::vector<long>{200});  // the followed redirect is no head of the reply
    EXPECT_FALSE(body);
    EXPECT_TRUE(svc.wait_for_closed(1));
}

// A 204 carries no body, and on_head must still be called with its status.
TEST(Http, HeadCallbackRunsForAnEmptyBodyToo) {
    FakeService svc;
    svc.on("GET", "/empty", Reply{.status = 204, .content_type = ""});
    long seen = 0;
    auto request = get(svc.url("/empty"));
    request.on_head = [&](long status, const net::Headers&) -> Status {
        seen = status;
        return {};
    };
    auto outcome = run(request);
    ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
    EXPECT_EQ(seen, 204);
}

// A failing sink, a failing source and a factory that returns no source all end as sink_failed.
// The first two also carry their own text.
TEST(Http, SinkAndSourceErrorsFailTheRequestWithTheirText) {
    FakeService svc;
    svc.on("GET", "/file", Reply{.chunks = {"abc", "def"}});
    svc.on("POST", "/upload", Reply{});

    auto download = get(svc.url("/file"));
    download.on_body = [](std::string_view) -> Status { return error("No space left on device"); };
    auto sink = run(download);
    ASSERT_FALSE(sink.ok());
    EXPECT_EQ(sink.failure().kind, net::Failure::Kind::sink_failed);
    EXPECT_EQ(sink.failure().message, "No space left on device");

    auto upload = get(svc.url("/upload"));
    upload.method = "POST";
    upload.stream = [] { return std::make_unique<FailingSource>(); };
    auto source = run(upload);
    ASSERT_FALSE(source.ok());
    EXPECT_EQ(source.failure().kind, net::Failure::Kind::sink_failed);
    EXPECT_EQ(source.failure().message, "disk on fire");

    // The factory here returns an empty pointer rather than a source.
    upload.stream = [] { return std::unique_ptr<net::BodySource>(); };
    auto none = run(upload);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.failure().kind, net::Failure::Kind::sink_failed);
}

TEST(Http, RedirectsAreFollowedUnlessTurnedOff) {
    FakeService svc;
    svc.on("GET", "/old", Reply{.status = 302, .content_type = "", .headers = {{"Location", "/new"}}});
    svc.on("GET", "/new", Reply{.body = "moved here"});

    // Redirects are followed by default, and effective_url reports where the request ended up.
    auto followed = run(get(svc.url("/old")));
    ASSERT_TRUE(followed.ok()) << followed.failure().message;
    EXPECT_EQ(followed.response().body, "moved here");
    EXPECT_EQ(followed.response().effective_url, svc.url("/new"));

    auto request = get(svc.url("/old"));
    // With following turned off, the 302 itself is returned together with its Location.
    request.follow_redirects = false;
    auto kept = run(request);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.response().status, 302);
    EXPECT_EQ(kept.response().header("Location"), "/new");
}

// Other schemes, a string that is not a URL, and a redirect to a file URL all fail as kind other,
// so a redirect cannot take a request out of HTTP.
TEST(Http, OnlyHttpAndHttpsAreSpoken) {
    FakeService svc;
    svc.on("GET", "/to-file",
           Reply{.status = 302, .content_type = "", .headers = {{"Location", "file:///etc/passwd"}}});
    const std::string port = std::to_string(svc.port());
    for (const std::string& url :
         std::vector<std::string>{"file:///etc/passwd", "ftp://127.0.0.1:" + port + "/x",
                                  "gopher://127.0.0.1:" + port + "/", "not a url", svc.url("/to-file")}) {
        SCOPED_TRACE(url);
        auto outcome = run(get(url));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.failure().kind, net::Failure::Kind::other);
    }
}

// A line break inside a header value, a space in a header name, an empty header name, and a method
// that holds a request line or is empty must all be refused. request_count of 0 shows that none of
// them reached the wire.
TEST(Http, MalformedRequestsAreNotSent) {
    FakeService svc;
    svc.on("GET", "/x", Reply{});
    const std::vector<std::pair<std::string, net::Headers>> cases = {
        {"GET", {{"Authorization", "Bearer abc\r\nX-Injected: 1"}}},
        {"GET", {{"Bad Name", "v"}}},
        {"GET", {{"", "v"}}},
        {"GET /y HTTP/1.1\r\n", {}},
        {"", {}},
    };
    for (const auto& [method, headers] : cases) {
        auto request = get(svc.url("/x"));
        request.method = method;
        request.headers = headers;
        auto outcome = run(request);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.failure().kind, net::Failure::Kind::other);
    }
    EXPECT_EQ(svc.request_count(), 0u);
}

TEST(Http, CompressedBodiesArriveAsSent) {
    FakeService svc;
    // The explicit length keeps the embedded zero bytes that a C-string constructor would cut off.
    const std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01\x00\x00\xff\xff", 15);
    svc.on("GET", "/gz", Reply{.body = gz, .content_type = "text/plain", .headers = {{"Content-Encoding", "gzip"}}});
    auto outcome = run(get(svc.url("/gz")));
    ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
    EXPECT_TRUE(outcome.response().body == gz);
    // The body must come back undecoded, and no Accept-Encoding header must be sent.
    EXPECT_FALSE(svc.requests().at(0).has_header("Accept-Encoding"));
}

TEST(Http, HttpsWithTheTestCa) {
    // With tls set, the fake serves HTTPS, and SSL_CERT_FILE points at its CA while the test runs.
    FakeService svc({.tls = true});
    svc.on("GET", "/secure", Reply{.body = "tls ok"});
    ASSERT_EQ(svc.url("/secure").rfind("https://", 0), 0u);

    auto outcome = run(get(svc.url("/secure")));
    ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
    EXPECT_EQ(outcome.response().body, "tls ok");

    // Without the test CA the system store decides, and it does not know this one.
    unsetenv("SSL_CERT_FILE");
    auto untrusted = run(get(svc.url("/secure")));
    // The variable is restored before the asserts, so a failing assert cannot leave it unset for
    // later tests.
    setenv("SSL_CERT_FILE", svc.ca_file().c_str(), 1);
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(untrusted.failure().kind, net::Failure::Kind::other);
    // Only the trusted request was recorded, so the untrusted one failed at the handshake.
    EXPECT_EQ(svc.request_count(), 1u);
}

TEST(Http, LoserOfARaceStopsItsRequest) {
    FakeService svc;
    svc.on("GET", "/wait", Reply{.hang = true});
    // The lambda coroutine is called at once and captures svc by reference, which outlives
    // block_on.
    auto result = block_on([&]() -> Task<std::size_t> {
        auto r = co_await (net::fetch(get(svc.url("/wait"))) || runtime::sleep(300ms));
        co_return r.index();
    }());
    // Index 1 means the 300 ms sleep won the race. The fetch was still sent, and it must have
    // closed its connection after losing.
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(svc.request_count(), 1u);
    EXPECT_TRUE(svc.wait_for_closed(1));
}

TEST(Http, CancelledDownloadStopsCallingItsSink) {
    FakeService svc;
    // 200 chunks at 10 ms apiece take about 2 s, so the 300 ms sleep wins partway through the
    // transfer.
    std::vector<std::string> chunks(200, std::string(1024, 'z'));
    svc.on("GET", "/trickle", Reply{.chunks = chunks, .chunk_delay = 10ms});
    auto calls = std::make_shared<std::atomic<int>>(0);
    int after = 0;
    block_on([&]() -> Task<void> {
        auto request = get(svc.url("/trickle"));
        // The callback holds its own copy of the shared counter, so the counter stays valid as
        // long as any copy of the callback does.
        request.on_body = [calls](std::string_view) -> Status {
            ++*calls;
            return {};
        };
        co_await (net::fetch(request) || runtime::sleep(300ms));
        after = calls->load();
    }());
    EXPECT_GT(after, 0);
    EXPECT_TRUE(svc.wait_for_closed(1));
    // No chunk is delivered after the race is lost, even after the connection has closed.
    EXPECT_EQ(calls->load(), after);
}

TEST(Http, StallGuardSparesATransferThatProgresses) {
    FakeService svc;
    // The transfer takes about 3 s in total, longer than the 1 s window, but each 300 ms gap is
    // shorter. The guard must measure gaps in progress, not the total time, and 10 × 64 = 640
    // bytes must arrive.
    svc.on("GET", "/slowly", Reply{.chunks = std::vector<std::string>(10, std::string(64, 'p')), .chunk_delay = 300ms});
    auto request = get(svc.url("/slowly"));
    request.stall_window = 1s;
    auto outcome = run(request);
    ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
    EXPECT_EQ(outcome.response().body.size(), 640u);
}

TEST(Http, ManyConcurrentRequestsAllComplete) {
    FakeService svc;
    // Each reply echoes its own i after 50 ms, so the requests overlap and the bodies can be told
    // apart.
    svc.on("GET", "/n", [](const test::Recorded& r) { return Reply{.body = r.param("i"), .delay = 50ms}; });
    constexpr std::size_t kCount = 12;
    struct Results {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<std::string> bodies;
    } results;
    // Arguments, not lambda captures: a spawned coroutine outlives the lambda object.
    auto one = [](Results& results, std::string url) -> Task<void> {
        auto outcome = co_await net::fetch(get(url));
        std::lock_guard lock(results.mutex);
        results.bodies.push_back(outcome.ok() ? outcome.response().body : "failed: " + outcome.failure().message);
        results.done.notify_all();
    };
    // The fetches start detached on the runtime, and results is filled from whatever threads run
    // them.
    for (std::size_t i = 0; i < kCount; ++i) runtime::spawn("test", one(results, svc.url("/n?i=" + std::to_string(i))));
    std::unique_lock lock(results.mutex);
    // The predicate form also covers notifications that arrive before the wait begins, as well as
    // spurious wake-ups.
    ASSERT_TRUE(results.done.wait_for(lock, 30s, [&] { return results.bodies.size() == kCount; }));
    auto bodies = results.bodies;
    // Both lists are sorted as strings ("10" sorts before "2"), so completion order does not
    // matter.
    std::sort(bodies.begin(), bodies.end());
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < kCount; ++i) expected.push_back(std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bodies, expected);
}
