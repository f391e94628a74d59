/*
 * Uploads one file to one device, choosing between a single streamed POST and a multi-part upload
 * by the file's size. send_file builds an Upload and awaits run. run stats the file on the
 * blocking pool, sets the size, sent name and MIME type, records the total on the progress job,
 * then hands off to single or in_parts. Both build each request through with_body, which opens the
 * file for that request and feeds the file offset back into the job. service::authed may call a
 * builder a second time after renewing the token, and each call opens the file again.
 */
#include "send/upload.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/endpoints.hpp"
#include "platform/runtime/try_blocking.hpp"
#include "platform/text/text.hpp"
#include "send/devices.hpp"
#include "send/jobs.hpp"
#include "send/names.hpp"
#include "service/client.hpp"

namespace corvane::send {
namespace {

// Holds what stat reports about the path: its size and whether it is a regular file.
struct Facts {
    std::uint64_t size = 0;
    bool regular = false;
};

// What one upload request streams: a range of the file, opened when the request is built
// (again for a resend), so a file that cannot be opened any more sends nothing.
struct Range {
    std::filesystem::path path;
    std::uint64_t base = 0;
    std::uint64_t len = 0;
};

// single and in_parts read size_, name_ and mime_, so run must set them before calling either. The
// builder lambdas capture this, so the Upload has to stay alive across every co_await of authed.
class Upload {
public:
    Upload(AppState& state, std::filesystem::path path, std::string to, std::uint64_t job, UploadTimes timing)
        : state_(state), path_(std::move(path)), to_(std::move(to)), job_(job), timing_(timing) {}

    runtime::Task<Status> run();

private:
    runtime::Task<Status> single();
    runtime::Task<Status> in_parts();
    // A request whose body is `range` of the file; sets *unreadable when the file could
    // not be opened (the request then fails before anything is sent).
    net::Request with_body(net::Request r, const Range& range, const std::shared_ptr<bool>& unreadable) const;

    AppState& state_;
    std::filesystem::path path_;
    std::string to_;
    std::uint64_t job_;
    UploadTimes timing_;
    std::uint64_t size_ = 0;
    std::string name_;
    std::string mime_;
};

net::Request Upload::with_body(net::Request r, const Range& range, const std::shared_ptr<bool>& unreadable) const {
    r.stream_size = range.len;
    r.stall_window = timing_.stall_window;
    // Opening here, once per built request, means a request rebuilt after a 401 streams from a new
    // descriptor.
    auto opened = fs::open_for_reading(path_);
    if (!opened) {
        *unreadable = true;
        // Callers check *unreadable before looking at the reply, so this failure is reported as an
        // unreadable file and not as a network error.
        r.stream = [] { return std::unique_ptr<net::BodySource>(); };
        return r;
    }
    // The descriptor is shared so that every stream made from this request, one per send attempt,
    // reads through it. It stays open until the last such stream is gone.
    auto file = std::make_shared<const fs::Fd>(std::move(*opened));
    AppState* state = &state_;
    const std::uint64_t job = job_;
    r.stream = [file, range, state, job] {
        // Progress is the absolute file offset. For a part starting at 32 MiB, the job's done
        // value climbs from 32 MiB, not from zero.
        return file_body(file, range.base, range.len, [state, job](std::uint64_t done) {
            job_update(*state, job, [done](Job& j) { j.done = done; });
        });
    };
    return r;
}

runtime::Task<Status> Upload::run() {
    // The path is copied into the lambda, so the pool thread does not borrow the Upload. Any stat
    // failure becomes the unreadable-file sentence.
    auto stat_file = [path = path_]() -> Result<Facts> {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return error("");
        return Facts{static_cast<std::uint64_t>(st.st_size), S_ISREG(st.st_mode)};
    };
    // flatten merges a failure of the pool with the lambda's own error into one Result.
    auto facts = runtime::flatten(co_await runtime::try_blocking(stat_file), runtime::pool_failed);
    if (!facts) co_return error(texts::kUnreadableFile);
    if (!facts->regular) co_return error(texts::kFolder);
    size_ = facts->size;
    // The file name is converted to UTF-8 lossily, so bytes that are not valid text do not stop
    // the upload.
    name_ = sent_name(text::utf8_lossy(path_.filename().native()));
    mime_ = mime_of(name_);
    const std::uint64_t total = size_;
    // The caller created the job with total 0. It gets the real size here, before any byte is
    // sent.
    job_update(state_, job_, [total](Job& j) { j.total = total; });
    // For example, a file of exactly 94371840 bytes still goes in one request, and one byte more
    // sends it in parts.
    if (size_ <= kSingleRequestLimit) co_return co_await single();
    co_return co_await in_parts();
}

runtime::Task<Status> Upload::single() {
    auto unreadable = std::make_shared<bool>(false);
    service::BuildRequest make = [this, unreadable](const Config& c) {
        net::Request r = service::client().request("POST", service::url(c, endpoints::transfers_to(service::percent(to_))));
        r.headers = {{"Content-Type", mime_}, {"X-Filename", service::percent(name_)}};
        return with_body(std::move(r), Range{path_, 0, size_}, unreadable);
    };
    auto reply = co_await service::authed(state_, make);
    // This is checked before the reply. An unopenable file fails at the transport level, and that
    // would otherwise be reported as a connection problem.
    if (*unreadable) co_return error(texts::kUnreadableFile);
    if (!reply) co_return error(reply.error());
    if (!reply->ok()) co_return error(service::error_of(*reply));
    co_return Status{};
}

runtime::Task<Status> Upload::in_parts() {
    nlohmann::json create_body = {
        {"mime", mime_}, {"name", name_}, {"size", size_}, {"to", nlohmann::json::array({to_})}};
    service::BuildRequest create = [&create_body](const Config& c) {
        net::Request r = service::client().request("POST", service::url(c, endpoints::transfers_uploads));
        r.headers = {{"Content-Type", "application/json"}};
        r.body = create_body.dump();
        return r;
    };
    auto created = co_await service::authed(state_, create);
    if (!created) co_return error(created.error());
    if (!created->ok()) co_return error(service::error_of(*created));
    // The create reply supplies the upload id and, optionally, a part size. part_size_of falls
    // back to 32 MiB when the reply gives none.
    auto reply = json::parse(created->body);
    if (!reply) co_return error(kUnreadable);
    std::string upload;
    if (reply->is_object()) {
        if (auto it = reply->find("upload"); it != reply->end() && it->is_string()) upload = it->get<std::string>();
    }
    const std::uint64_t part_size = part_size_of(*reply);

    std::uint64_t offset = 0;
    // The furthest offset the service has acknowledged. A part that it accepts counts
    // as progress only when it moves past this: a service that accepts a part and then
    // sends the upload back must not restart the retry budget each time.
    std::uint64_t furthest = 0;
    unsigned retries = 0;
    while (offset < size_) {
        // For example, a 100 MiB file with 32 MiB parts is sent as three 32 MiB parts and a last 4
        // MiB part.
        const std::uint64_t length = std::min(size_ - offset, part_size);
        // A new flag is made for each part, so an unreadable file is reported for the part where
        // it happened.
        auto unreadable = std::make_shared<bool>(false);
        const std::string path = endpoints::transfers_upload_part(service::percent(upload), offset);
        service::BuildRequest put = [this, unreadable, &path, offset, length](const Config& c) {
            net::Request r = service::client().request("PUT", service::url(c, path));
            r.headers = {{"Content-Type", "application/octet-stream"}};
            return with_body(std::move(r), Range{path_, offset, length}, unreadable);
        };
        auto sent = co_await service::authed(state_, put);
        if (*unreadable) co_return error(texts::kUnreadableFile);
        if (!sent) {
            // Before each retry the loop waits retry_unit times the attempt number, which with the
            // defaults is 2 s, 4 s and then 6 s. A fourth failure in a row returns the transport
            // sentence.
            if (retries >= kTransportRetries) co_return error(sent.error());
            ++retries;
            co_await runtime::sleep(timing_.retry_unit * retries);
            continue;
        }
        // For example, if the part from 0 to 32 MiB is accepted and a 409 then sends the upload
        // back to 0, resending it reaches 32 MiB again. furthest stays at 32 MiB, so retries is
        // not reset.
        if (sent->ok()) {
            offset += length;
            if (offset > furthest) {
                furthest = offset;
                retries = 0;
            }
            continue;
        }
        // A 409 moves the offset to the "received" value in its body. This shares the retries
        // counter with transport failures, so both kinds of failure count toward each limit.
        if (sent->status == 409) {
            auto body = json::parse(sent->body);
            auto at = received_of(body ? *body : json::Json(nullptr), size_);
            if (!at || retries >= kOutOfStepReplies) co_return error(texts::kOutOfStep);
            ++retries;
            // The offset may move backward or forward, and the next part's length is recomputed
            // from there.
            offset = *at;
            continue;
        }
        // Any other status ends the upload with the service's sentence.
        co_return error(service::error_of(*sent));
    }
    co_return Status{};
}

}  // namespace

// The Upload lives in this coroutine's frame, so the this pointer and members captured by its
// lambdas stay valid until run completes.
runtime::Task<Status> send_file(AppState& state, std::filesystem::path path, std::string to, std::uint64_t job,
                                UploadTimes timing) {
    Upload upload(state, std::move(path), std::move(to), job, timing);
    co_return co_await upload.run();
}

}  // namespace corvane::send
