#include "support/fake_service.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace corvane::test {
namespace {

// Header names compare without regard to case, as HTTP requires. The length check runs first, so
// strncasecmp never reads past the shorter name.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// ---- the test CA and the server certificate -------------------------------------------

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key make_key() {
    // Each call makes a fresh P-256 key, owned by the returned Key.
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(key != nullptr, "key generation failed");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer is set as signer so the key identifier extensions can refer to it. For the CA,
    // the certificate is its own issuer.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A CA certificate when issuer is null (self-signed), else a server certificate for
// 127.0.0.1 and localhost.
Cert make_cert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, long serial) {
    Cert cert(X509_new(), X509_free);
    check(cert != nullptr, "X509_new failed");
    X509* c = cert.get();
    // Version value 2 means X.509 v3, which extensions require.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // Valid from an hour ago until seven days ahead.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 7 * 86400);
    X509_set_pubkey(c, key);
    const char* cn = issuer ? "localhost" : "Corvane Test CA";
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : c;
    if (!issuer) {
        add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(c, signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(c, signer, NID_key_usage, "critical,digitalSignature");
        add_extension(c, signer, NID_ext_key_usage, "serverAuth");
        add_extension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        // keyid:always copies the CA's subject key identifier, which the CA received at its own
        // creation.
        add_extension(c, signer, NID_authority_key_identifier, "keyid:always");
    }
    // A null issuer_key means self-signed with the certificate's own key.
    check(X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing failed");
    return cert;
}

void write_pem(const std::filesystem::path& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "cannot write the CA file");
    bool ok = PEM_write_X509(f, cert) == 1;
    // fclose always runs, and its result counts too, because buffered output can fail only on
    // close.
    ok = std::fclose(f) == 0 && ok;
    check(ok, "cannot write the CA file");
}

// ---- connections ------------------------------------------------------------------------

bool same_connection(int fd, int local_port, int remote_port) {
    // A descriptor matches only if it is an IPv4 socket with this local and peer port. Files,
    // pipes, or closed descriptors fail getsockname or mismatch.
    sockaddr_in local{}, peer{};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != local_port)
        return false;
    len = sizeof peer;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && ntohs(peer.sin_port) == remote_port;
}

// The server-side socket of the connection a request came on. cpp-httplib does not hand it
// to handlers, so look it up among our descriptors by its two ports.
int connection_fd(const httplib::Request& req) {
    // For TLS, the SSL object already holds the socket.
    if (req.ssl) return SSL_get_fd(req.ssl);
    std::error_code ec;
    // If /proc cannot be read, ec is set, the loop runs zero times, and the result is -1.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            // Entries whose names are not numbers are skipped.
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        if (same_connection(fd, req.local_port, req.remote_port)) return fd;
    }
    return -1;
}

Recorded record(const httplib::Request& req) {
    Recorded r;
    r.method = req.method;
    // Example: target "/a?x=1" gives path "/a" and query "x=1". params holds what cpp-httplib
    // parsed from the query.
    auto q = req.target.find('?');
    r.path = req.target.substr(0, q);
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.params) r.params.emplace(k, v);
    for (const auto& [k, v] : req.headers) {
        // cpp-httplib adds the peer's and its own address as pseudo-headers.
        if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
        r.headers.emplace_back(k, v);
    }
    r.body = req.body;
    return r;
}

// The bytes of a body sent from memory or from a file, as far as it is to be sent.
struct BodyStream {
    std::string text;
    int fd = -1;
    std::uint64_t offset = 0;  // where the file's bytes start
    std::uint64_t length = 0;  // the whole body, as announced
    // When cut_after is below length, the announced length stays length but only limit bytes are
    // written.
    std::uint64_t limit = 0;   // how much of it goes out before the connection drops
    std::uint64_t sent = 0;
    // Closes the file when the last shared owner, the content provider, is released.
    ~BodyStream() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Reply ranged(const std::filesystem::path& file, const Recorded& request) {
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(file, ec);
    if (ec) return Reply{.status = 404, .content_type = ""};
    const std::string range = request.header("Range");
    Reply reply{.content_type = "application/octet-stream", .file = file};
    if (range.empty()) return reply;
    std::uint64_t from = 0;
    if (std::sscanf(range.c_str(), "bytes=%lu-", &from) != 1 || from >= size) {
        return Reply{
            .status = 416, .content_type = "", .headers = {{"Content-Range", "bytes */" + std::to_string(size)}}};
    }
    reply.status = 206;
    reply.file_offset = from;
    reply.headers.emplace_back(
        "Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
    return reply;
}

// Returns the first match in arrival order, or an empty string when absent; has_header tells
// absent apart from empty.
std::string Recorded::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (same_name(k, name)) return v;
    return {};
}

bool Recorded::has_header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (same_name(k, name)) return true;
    return false;
}

std::string Recorded::param(std::string_view name) const {
    auto it = params.find(std::string(name));
    return it == params.end() ? std::string() : it->second;
}

FakeService::FakeService(FakeServiceOptions options) : tls_(options.tls) {
    // cpp-httplib writes without MSG_NOSIGNAL: a client that hangs up must not kill the test.
    signal(SIGPIPE, SIG_IGN);

    if (tls_) {
        // mkdtemp fills in the XXXXXX in place, so tmpl ends up naming the created directory.
        std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-tls-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        Key ca_key = make_key();
        // Serial numbers 1 and 2 keep the CA and server certificates distinct.
        Cert ca = make_cert(ca_key.get(), nullptr, nullptr, 1);
        Key key = make_key();
        Cert cert = make_cert(key.get(), ca.get(), ca_key.get(), 2);
        ca_file_ = dir_ / "ca.pem";
        write_pem(ca_file_, ca.get());
        server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
        // The previous value is saved so the destructor can restore it. While set, OpenSSL-based
        // clients in the process trust the test CA.
        if (const char* old = std::getenv("SSL_CERT_FILE")) saved_cert_file_ = old;
        setenv("SSL_CERT_FILE", ca_file_.c_str(), 1);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) throw std::runtime_error("fake service: server setup failed");

    // At most 16 requests are served at once. Delayed or hanging replies each hold a thread, so
    // further requests wait.
    server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Replies go out whole at once, as from a real server, not held back by Nagle.
    server_->set_tcp_nodelay(true);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    // The ".*" pattern sends every path to serve; route then matches method and path exactly.
    const std::string any = ".*";
    server_->Get(any, handler);
    server_->Post(any, handler);
    server_->Put(any, handler);
    server_->Patch(any, handler);
    server_->Delete(any, handler);
    server_->Options(any, handler);

    // Picks a free loopback port. Zero or negative means binding failed.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake service: cannot bind 127.0.0.1");
    // The socket listens from here on; connections wait in its backlog until the loop runs.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing until the loop runs: a service ended at once would never stop.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock before notifying, so pause and hold in handler threads see it and
        // return instead of waiting out their delays.
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    // Idle keep-alive connections would hold the server's threads for seconds: end them.
    // A socket counts as ours only while it still joins our port to that client port.
    {
        std::lock_guard lock(mutex_);
        // A descriptor may have closed and been reused since it was recorded, so it is shut down
        // only if it still joins this port to that client port.
        for (auto [fd, remote_port] : connections_) {
            if (same_connection(fd, port_, remote_port)) shutdown(fd, SHUT_RDWR);
        }
    }
    // Joins only after sockets are shut, so the listen loop and its workers can finish. The server
    // is destroyed before the environment is restored.
    if (thread_.joinable()) thread_.join();
    server_.reset();
    if (tls_) {
        if (saved_cert_file_) setenv("SSL_CERT_FILE", saved_cert_file_->c_str(), 1);
        else unsetenv("SSL_CERT_FILE");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string FakeService::url(std::string_view path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FakeService::on(const std::string& method, const std::string& path, Reply reply) {
    // The fixed reply is copied out on every request.
    on(method, path, [reply = std::move(reply)](const Recorded&) { return reply; });
}

void FakeService::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier standing handler but keeps queued one-shot replies.
    routes_[{method, path}].standing = std::move(handler);
}

void FakeService::once(const std::string& method, const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    // One-shot replies are used in FIFO order, each once, ahead of the standing handler.
    routes_[{method, path}].queued.push_back(std::move(reply));
}

std::vector<Recorded> FakeService::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t FakeService::request_count() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

bool FakeService::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Returns false on timeout. The predicate is checked under the mutex, so a notify between
    // checks is not lost.
    return changed_.wait_for(lock, timeout, [&] { return log_.size() >= n; });
}

std::size_t FakeService::closed_connections() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool FakeService::wait_for_closed(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return closed_ >= n; });
}

// Counts connections seen dropped by the client, from hold or from failed writes.
void FakeService::note_closed() {
    {
        std::lock_guard lock(mutex_);
        ++closed_;
    }
    changed_.notify_all();
}

bool FakeService::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

// Returns true when the full delay passed, false when shutdown began; callers then abandon the
// reply.
bool FakeService::pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, d, [&] { return stopping_; });
}

// Polls every 20 ms until the client hangs up, which counts as a close, or until shutdown, which
// does not. With no socket, it only waits for shutdown.
void FakeService::hold(int fd) {
    while (!stopping()) {
        if (fd < 0) {
            pause(20ms);
            continue;
        }
        // POLLRDHUP reports that the peer closed its writing side, even with no data pending.
        pollfd p{fd, POLLRDHUP, 0};
        if (poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            note_closed();
            return;
        }
    }
}

// Example: with one queued reply and a standing handler, the first matching request gets the
// queued reply and later ones get the handler. HEAD falls back to the GET route.
Reply FakeService::route(const Recorded& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = routes_.find({request.method, request.path});
        if (it == routes_.end() && request.method == "HEAD") it = routes_.find({"GET", request.path});
        if (it == routes_.end()) return Reply{.status = 404, .content_type = ""};
        if (!it->second.queued.empty()) {
            Reply r = std::move(it->second.queued.front());
            it->second.queued.pop_front();
            return r;
        }
        // The handler is copied and called outside the lock, so a handler can call on or once
        // without deadlocking on mutex_.
        handler = it->second.standing;
    }
    // Covers a route that only had queued replies, all now used up.
    if (!handler) return Reply{.status = 404, .content_type = ""};
    try {
        return handler(request);
    } catch (const std::exception& e) {
        // A throwing handler becomes a 500 whose body is the exception's message.
        return Reply{.status = 500, .body = e.what(), .content_type = "text/plain"};
    }
}

void FakeService::serve(const httplib::Request& req, httplib::Response& res) {
    // cpp-httplib would cut the body to a requested Range on its own; answer as scripted.
    const_cast<httplib::Request&>(req).ranges.clear();
    Recorded rec = record(req);
    // Found before taking the lock. connections_ lets the destructor shut down idle keep-alive
    // sockets.
    const int fd = connection_fd(req);
    {
        std::lock_guard lock(mutex_);
        log_.push_back(rec);
        if (fd >= 0) connections_[fd] = req.remote_port;
    }
    changed_.notify_all();

    Reply reply = route(rec);
    // If shutdown interrupts the delay, the handler returns and the scripted reply is never set.
    if (reply.delay.count() > 0 && !pause(reply.delay)) return;
    // Holds the request until the client leaves or shutdown; the 500 only goes out if the
    // connection is still usable.
    if (reply.hang && reply.chunks.empty()) {
        hold(fd);
        res.status = 500;
        return;
    }

    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (!reply.file.empty() || reply.cut_after) {
        auto body = std::make_shared<BodyStream>();
        if (!reply.file.empty()) {
            body->fd = ::open(reply.file.c_str(), O_RDONLY | O_CLOEXEC);
            std::error_code ec;
            const std::uint64_t size = std::filesystem::file_size(reply.file, ec);
            // An offset past the end of the file, or a file that cannot be opened or sized, yields
            // 500.
            if (body->fd < 0 || ec || reply.file_offset > size) {
                res.status = 500;
                return;
            }
            body->offset = reply.file_offset;
            // Example: a 1000-byte file at offset 200 with no file_length gives length 800.
            body->length = reply.file_length.value_or(size - reply.file_offset);
        } else {
            body->text = std::move(reply.body);
            body->length = body->text.size();
        }
        // Example: length 800 with cut_after 300 gives limit 300. The provider writes 300 bytes,
        // then returns false while Content-Length still says 800.
        body->limit = std::min(body->length, reply.cut_after.value_or(body->length));
        auto provide = [this, body](std::size_t, std::size_t, httplib::DataSink& sink) -> bool {
            if (body->sent >= body->limit) return false;  // cut: drop the connection
            char buffer[65536];
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, body->limit - body->sent));
            std::size_t got = n;
            if (body->fd >= 0) {
                // pread uses an explicit offset, so no file position is shared. A short read is
                // sent as is, and end of file or an error drops the connection.
                ssize_t r = ::pread(body->fd, buffer, n, static_cast<off_t>(body->offset + body->sent));
                if (r <= 0) return false;
                got = static_cast<std::size_t>(r);
            } else {
                std::copy_n(body->text.data() + body->sent, n, buffer);
            }
            // A failed write means the client has gone.
            if (!sink.write(buffer, got)) {
                note_closed();
                return false;
            }
            body->sent += got;
            return true;
        };
        // Content-Length announces the whole length, not the cut limit.
        res.set_content_provider(static_cast<std::size_t>(body->length), reply.content_type, std::move(provide));
        return;
    }
    if (reply.chunks.empty()) {
        if (!reply.content_type.empty()) res.set_header("Content-Type", reply.content_type);
        res.body = std::move(reply.body);
        return;
    }

    // Keeps the reply and the index of the next chunk across provider calls, plus the socket that
    // hold watches.
    struct Stream {
        Reply reply;
        std::size_t next = 0;
        int fd = -1;
    };
    auto stream = std::make_shared<Stream>(Stream{std::move(reply), 0, fd});
    auto provide = [this, stream](httplib::DataSink& sink) -> bool {
        Reply& r = stream->reply;
        // Each provider call writes at most one chunk, after chunk_delay if one is set.
        if (stream->next < r.chunks.size()) {
            if (r.chunk_delay.count() > 0 && !pause(r.chunk_delay)) return false;
            const std::string& chunk = r.chunks[stream->next++];
            if (!sink.write(chunk.data(), chunk.size())) {
                note_closed();
                return false;
            }
            return true;
        }
        // After the last chunk, the connection is held open until the client leaves or shutdown.
        if (r.hang) {
            hold(stream->fd);
            return false;
        }
        if (r.length) return false;  // fewer bytes than announced: drop the connection
        sink.done();
        return true;
    };
    const std::string type = stream->reply.content_type;
    // With length set, the reply carries Content-Length and the chunks are raw body bytes. Without
    // it, the reply uses chunked transfer encoding, ended by sink.done.
    if (stream->reply.length) {
        res.set_content_provider(
            *stream->reply.length, type,
            [provide](std::size_t, std::size_t, httplib::DataSink& sink) { return provide(sink); });
    } else {
        res.set_chunked_content_provider(type,
                                         [provide](std::size_t, httplib::DataSink& sink) { return provide(sink); });
    }
}

}  // namespace corvane::test
