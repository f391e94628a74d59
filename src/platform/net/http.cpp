#include "platform/net/http.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <mutex>

#include "platform/net/multi.hpp"
#include "platform/text/text.hpp"

namespace corvane::net {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

Failure failure_of(CURLcode code, const char* detail) {
    Failure f;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            f.kind = Failure::Kind::timeout;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            f.kind = Failure::Kind::connect;
            break;
        default:
            f.kind = Failure::Kind::other;
    }
    f.message = (detail && *detail) ? detail : curl_easy_strerror(code);
    return f;
}

// One request on its way through the multi handle. Built on the awaiting task's thread;
// from add() on, curl's callbacks and finished() run on the multi's strand.
class Transfer final : public Job {
public:
    explicit Transfer(Request request) : request_(std::move(request)) {}

    ~Transfer() override {
        if (easy_) curl_easy_cleanup(easy_);
        if (headers_) curl_slist_free_all(headers_);
    }

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* easy() const override { return easy_; }

    // Sets up the easy handle; a failure when the request cannot be made at all.
    std::optional<Failure> prepare();

    void finished(CURLcode result) override;

    // Called by the awaiting task when it gives up. Once this returns, none of the caller's
    // callbacks (on_head, on_body, the body stream) runs again: they may refer to the
    // task's locals, which are about to go.
    void abandon() {
        std::lock_guard lock(callbacks_);
        abandoned_ = true;
    }

    std::shared_ptr<runtime::detail::Parked<Outcome>> parked;

private:
    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static size_t on_write(char* data, size_t size, size_t count, void* self);
    static size_t on_read(char* out, size_t size, size_t count, void* self);
    static int on_seek(void* self, curl_off_t offset, int origin);

    // Hands status and headers to on_head once; false when it failed.
    bool deliver_head();
    // A new body stream for the next attempt; false (with failure_ set) when none came.
    bool open_stream();
    void fail(Failure::Kind kind, std::string message) { failure_ = Failure{kind, std::move(message)}; }

    Request request_;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    char error_[CURL_ERROR_SIZE] = {};

    // Guards the caller's callbacks against abandon(); held only while one runs.
    std::mutex callbacks_;
    bool abandoned_ = false;

    std::unique_ptr<BodySource> source_;
    Headers response_headers_;
    std::string body_;
    bool head_delivered_ = false;
    std::optional<Failure> failure_;  // set by the callback that stopped the transfer
};

std::optional<Failure> Transfer::prepare() {
    if (!is_token(request_.method)) return Failure{Failure::Kind::other, "invalid request method"};
    for (const auto& [name, value] : request_.headers) {
        if (!is_token(name) || !is_header_value(value)) return Failure{Failure::Kind::other, "invalid header " + name};
    }
    easy_ = curl_easy_init();
    if (!easy_) return Failure{Failure::Kind::other, "could not create the request"};
    const Request& r = request_;
    CURL* e = easy_;

    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    const char* protocols = r.https_only ? "https" : "http,https";
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, r.max_redirects);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_);
    // Bodies arrive exactly as sent: no Accept-Encoding, no decoding.
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    // A proxy's answer to CONNECT is no head of the reply.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);

    // libcurl does not read these itself; OpenSSL's tools and most clients do.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(e, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(e, CURLOPT_CAPATH, dir);

    if (r.timeout) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout->count()));
    } else if (r.stall_window.count() > 0 && r.stall_min_bytes_per_s > 0) {
        // A request without a time limit of its own must not hang for good on a dead peer.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, r.stall_min_bytes_per_s);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.stall_window.count()));
    }
    if (r.connect_timeout)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_timeout->count()));
    if (!r.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, r.user_agent.c_str());

    bool has_content_type = false;
    for (const auto& [name, value] : r.headers) {
        if (text::equals_ignoring_case(name, "Content-Type")) has_content_type = true;
        // "Name:" would make curl drop the header; "Name;" sends it with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(headers_, line.c_str());
        if (!grown) return Failure{Failure::Kind::other, "could not create the request"};
        headers_ = grown;
    }

    const bool has_body = !r.body.empty() || r.stream;
    if (r.method == "GET" && !has_body) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD" && !has_body) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        // Every other method sends its body the way curl sends a POST; the method name
        // is replaced below.
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        if (r.stream) {
            if (!open_stream()) return failure_;
            curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::on_read);
            curl_easy_setopt(e, CURLOPT_READDATA, this);
            curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Transfer::on_seek);
            curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
            // Unknown size: chunked.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             r.stream_size ? static_cast<curl_off_t>(*r.stream_size) : curl_off_t{-1});
        } else {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
        }
        if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        // curl would label the body as a form otherwise.
        if (!has_content_type) {
            curl_slist* grown = curl_slist_append(headers_, "Content-Type:");
            if (!grown) return Failure{Failure::Kind::other, "could not create the request"};
            headers_ = grown;
        }
    }
    if (headers_) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_);
    return std::nullopt;
}

bool Transfer::open_stream() {
    try {
        source_ = request_.stream();
    } catch (const std::exception& e) {
        source_.reset();
        fail(Failure::Kind::sink_failed, e.what());
        return false;
    }
    if (!source_) {
        fail(Failure::Kind::sink_failed, "the request body could not be read");
        return false;
    }
    return true;
}

bool Transfer::deliver_head() {
    if (head_delivered_) return true;
    head_delivered_ = true;
    if (!request_.on_head) return true;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    Status accepted;
    try {
        accepted = request_.on_head(status, response_headers_);
    } catch (const std::exception& e) {
        accepted = error(e.what());
    }
    if (!accepted) {
        fail(Failure::Kind::sink_failed, accepted.error());
        return false;
    }
    return true;
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const size_t len = size * count;
    std::string_view line = trim(std::string_view(data, len));
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or an interim 1xx): only the last one counts.
        t.response_headers_.clear();
    } else if (line.empty()) {
        // The end of a head. A final one is handed over now, before any of its body; an
        // interim 1xx and a redirect (which may be followed) wait for their body or the end.
        long status = 0;
        curl_easy_getinfo(t.easy_, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && (status < 300 || status >= 400)) {
            std::lock_guard lock(t.callbacks_);
            if (t.abandoned_ || !t.deliver_head()) return 0;
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        t.response_headers_.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    }
    return len;
}

size_t Transfer::on_write(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const size_t len = size * count;
    std::lock_guard lock(t.callbacks_);
    if (t.abandoned_) return 0;
    if (!t.deliver_head()) return 0;
    if (t.request_.on_body) {
        Status status;
        try {
            status = t.request_.on_body(std::string_view(data, len));
        } catch (const std::exception& e) {
            status = error(e.what());
        }
        if (!status) {
            t.fail(Failure::Kind::sink_failed, status.error());
            return 0;
        }
        return len;
    }
    if (len > t.request_.max_body - t.body_.size()) {
        t.fail(Failure::Kind::too_large,
               "the response body is larger than " + std::to_string(t.request_.max_body) + " bytes");
        return 0;
    }
    t.body_.append(data, len);
    return len;
}

size_t Transfer::on_read(char* out, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const size_t max = size * count;
    std::lock_guard lock(t.callbacks_);
    if (t.abandoned_ || !t.source_) return CURL_READFUNC_ABORT;
    try {
        Result<std::size_t> n = t.source_->read(out, max);
        if (!n) {
            t.fail(Failure::Kind::sink_failed, n.error());
            return CURL_READFUNC_ABORT;
        }
        if (*n > max) {
            t.fail(Failure::Kind::sink_failed, "the request body stream overran its buffer");
            return CURL_READFUNC_ABORT;
        }
        return *n;
    } catch (const std::exception& e) {
        t.fail(Failure::Kind::sink_failed, e.what());
        return CURL_READFUNC_ABORT;
    }
}

// curl rewinds the body when it must send it again (a 307 or 308 redirect, a reused
// connection that turned out dead): build a fresh stream.
int Transfer::on_seek(void* self, curl_off_t offset, int origin) {
    auto& t = *static_cast<Transfer*>(self);
    if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
    std::lock_guard lock(t.callbacks_);
    if (t.abandoned_) return CURL_SEEKFUNC_FAIL;
    return t.open_stream() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

void Transfer::finished(CURLcode result) {
    std::optional<Outcome> outcome;
    {
        std::lock_guard lock(callbacks_);
        if (result == CURLE_OK && !failure_ && !abandoned_) deliver_head();
        if (failure_) {
            outcome.emplace(std::move(*failure_));
        } else if (result != CURLE_OK) {
            outcome.emplace(failure_of(result, error_));
        } else {
            Response response;
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response.status);
            if (char* url = nullptr; curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
                response.effective_url = url;
            response.headers = std::move(response_headers_);
            response.body = std::move(body_);
            outcome.emplace(std::move(response));
        }
        source_.reset();
    }
    if (auto p = std::move(parked)) p->resume(nullptr, std::move(*outcome));
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (text::equals_ignoring_case(k, name)) return v;
    return std::nullopt;
}

bool is_token(std::string_view s) {
    static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
    if (s.empty()) return false;
    for (char c : s) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && kSpecials.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool is_header_value(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::pair<std::string, std::string> bearer(std::string_view token) {
    return {"Authorization", "Bearer " + std::string(token)};
}

runtime::Task<Outcome> fetch(Request request) {
    auto transfer = std::make_shared<Transfer>(std::move(request));
    if (auto failed = transfer->prepare()) co_return std::move(*failed);
    Multi* multi = nullptr;
    try {
        multi = &Multi::instance();
    } catch (const std::exception& e) {
        co_return Failure{Failure::Kind::other, e.what()};
    }
    auto start = [transfer, multi](auto handler) {
        transfer->parked = runtime::detail::Parked<Outcome>::park(std::move(handler), [transfer, multi] {
            transfer->abandon();
            multi->remove(transfer);
        });
        multi->add(transfer);
    };
    // Named, not built inside the co_await: see runtime.hpp on g++ 12.
    auto outcome =
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, std::optional<Outcome>)>(
            std::move(start), asio::use_awaitable);
    co_return std::move(*outcome);
}

}  // namespace corvane::net
