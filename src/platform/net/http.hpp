#pragma once
// The HTTP(S) client: libcurl's multi-socket interface driven by the shared Asio runtime.
// Awaitable and cancellable: when the awaiting task is cancelled (a lost race, say) the
// transfer is removed at once and its connection closed, and the await ends with
// operation_aborted. http and https only (redirects too); no automatic decompression;
// the system certificate store, or SSL_CERT_FILE when set. Authorization headers are
// never logged.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A streamed request body. read() fills up to `max` bytes into `out` and returns how many;
// 0 means the end. A failure is reported by returning an Error; the request then fails.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual Result<std::size_t> read(char* out, std::size_t max) = 0;
};

struct Request {
    std::string method = "GET";
    std::string url{};
    Headers headers{};

    // The body: in memory, or streamed. `stream` is called once per attempt, so a body
    // can be rebuilt when the request is sent again.
    std::string body{};
    std::function<std::unique_ptr<BodySource>()> stream{};
    std::optional<std::uint64_t> stream_size{};  // Content-Length of a streamed body

    // Time limits. Without a whole-request timeout the stall guard applies: the request
    // is aborted (as a timeout) when fewer than stall_min_bytes_per_s move for stall_window
    // (libcurl's low-speed check; a zero window turns it off).
    std::optional<std::chrono::milliseconds> timeout{};
    std::optional<std::chrono::milliseconds> connect_timeout{};
    std::chrono::seconds stall_window{60};
    long stall_min_bytes_per_s = 1;

    // The response body: kept in memory up to max_body bytes (more fails the request as
    // too_large), or handed chunk by chunk to on_body when it is set (then nothing is kept;
    // an Error from on_body aborts the request as sink_failed with that text).
    std::size_t max_body = 64 * 1024 * 1024;
    std::function<Status(std::string_view chunk)> on_body{};
    // Called once the status line and headers of the final response are in, before its
    // body. An Error ends the request there (as sink_failed with that text), so a reply
    // that will not be used is not read. For a redirect that is not followed it comes
    // with the first body chunk, or at the end.
    // These callbacks and BodySource::read run on the client's own strand, one at a time:
    // keep them short (a file write is fine) and never wait in them. Once the awaiting
    // task is cancelled none of them runs again.
    std::function<Status(long status, const Headers& headers)> on_head{};

    bool follow_redirects = true;
    long max_redirects = 10;
    // The address and every redirect must be https; anything else fails the request.
    bool https_only = false;
    std::string user_agent{};  // empty: none sent
};

// A status that says the request was taken: 200..299. Response::ok() for a reply in
// hand; this for a status read on its own (from the head, before the body).
constexpr bool success_status(long status) { return status >= 200 && status <= 299; }

struct Response {
    long status = 0;
    Headers headers{};   // of the final response, names as sent
    std::string body{};  // empty when the body was streamed to on_body
    std::string effective_url{};

    // The first header with that name, compared case-insensitively.
    std::optional<std::string> header(std::string_view name) const;
    // The request was taken: a status in 200..299.
    bool ok() const { return success_status(status); }
};

struct Failure {
    enum class Kind {
        timeout,      // the whole-request timeout, the connect timeout or the stall guard
        connect,      // could not resolve or connect
        too_large,    // the body passed max_body
        sink_failed,  // on_body or the request body stream reported an error
        other,        // TLS, protocol, a refused scheme ...
    };
    Kind kind = Kind::other;
    std::string message{};  // libcurl's description, or the sink's error text
};

// Either the response (any status) or the transport failure.
class Outcome {
public:
    // A failure without a message; Asio's plumbing (co_spawn, `a || b`) needs it.
    Outcome() : failure_(Failure{}) {}
    Outcome(Response r) : response_(std::move(r)) {}
    Outcome(Failure f) : failure_(std::move(f)) {}

    bool ok() const { return response_.has_value(); }
    explicit operator bool() const { return ok(); }
    Response& response() { return *response_; }
    const Response& response() const { return *response_; }
    const Failure& failure() const { return *failure_; }
    bool timed_out() const { return failure_ && failure_->kind == Failure::Kind::timeout; }

private:
    std::optional<Response> response_;
    std::optional<Failure> failure_;
};

// Sends one request on the process-wide client.
runtime::Task<Outcome> fetch(Request request);

// An RFC 9110 token: what a method or a header name may be (letters, digits and
// !#$%&'*+-.^_`|~, at least one).
bool is_token(std::string_view s);

// A header value that cannot end its header early or start another: no CR, LF or NUL.
bool is_header_value(std::string_view s);

// "Bearer {token}" as a header pair.
std::pair<std::string, std::string> bearer(std::string_view token);

}  // namespace corvane::net
