// The request-and-stream loop of a download.
#include <fmt/format.h>
#include <strings.h>

#include "core/endpoints.hpp"
#include "platform/fs/files.hpp"
#include "platform/runtime/try_blocking.hpp"
#include "send/download.hpp"
#include "send/jobs.hpp"
#include "service/client.hpp"

namespace corvane::send {
namespace {

// The most of a refused reply's body kept for its error text.
constexpr std::size_t kKeptBody = 65536;

// One request of a download, shared with the HTTP client's callbacks (which run on the
// client's strand while the task waits for the request).
struct Attempt {
    AppState* state = nullptr;
    std::uint64_t job = 0;
    std::shared_ptr<const fs::Fd> file;
    std::optional<std::uint64_t> announced;
    runtime::Clock::time_point deadline;
    std::uint64_t written = 0;  // in the part file, this request's bytes included

    long status = 0;
    std::optional<Verdict> verdict;  // once the head is in
    std::string kept;                // the start of the body of a reply that is not the file
    std::optional<Failed> stop;      // why the reply was refused

    // A reply that will not be saved is judged by its head and not read on (a service
    // that ignores Range would send the whole file again); only a refusal's text is read.
    Status head(long code, const net::Headers& headers) {
        std::optional<std::string> range;
        for (const auto& [k, v] : headers)
            if (strcasecmp(k.c_str(), "Content-Range") == 0) range = v;
        status = code;
        verdict = judge(code, written, range, announced);
        if (verdict == Verdict::stream || verdict == Verdict::error_text) return {};
        return refuse(failure_of(*verdict));
    }

    Status body(std::string_view chunk) {
        if (verdict != Verdict::stream) {
            kept.append(chunk.substr(0, kKeptBody - kept.size()));
            if (kept.size() < kKeptBody) return {};
            return error("enough of the reply was read");
        }
        if (runtime::Clock::now() > deadline) return refuse(Failed{texts::kTooLong, true});
        written += chunk.size();
        if (overflows(written, announced)) return refuse(Failed{texts::kNotAnnounced, false});
        if (auto w = fs::write_all(file->get(), chunk); !w) return refuse(Failed{not_saved(w.error()), false});
        const std::uint64_t done = written;
        job_update(*state, job, [done](Job& j) { j.done = done; });
        return {};
    }

    Status refuse(Failed failed) {
        stop = std::move(failed);
        return error(stop->message);
    }

    // The refusal as far as it was read: a connection that broke while its text came
    // does not make it a transport failure.
    net::Response refusal() const {
        net::Response r;
        r.status = status;
        r.body = kept;
        return r;
    }
};

}  // namespace

runtime::Task<Fetched> fetch_to(AppState& state, std::string transfer, std::filesystem::path part,
                                std::optional<std::uint64_t> size, std::uint64_t job, DownloadTimes timing) {
    const auto deadline = runtime::Clock::now() + timing.whole;
    auto open = [part] { return fs::create_for_writing(part, 0666); };
    auto opened = runtime::flatten(co_await runtime::try_blocking(open), runtime::pool_failed);
    if (!opened) co_return Fetched{0, Failed{not_saved(opened.error()), false}};
    auto file = std::make_shared<const fs::Fd>(std::move(*opened));
    const std::string path = endpoints::transfer_file(service::percent(transfer));

    std::uint64_t written = 0;
    for (unsigned attempt = 1;; ++attempt) {
        // The routine builds the request again after a refresh: the last one built counts.
        auto current = std::make_shared<std::shared_ptr<Attempt>>();
        service::BuildRequest make = [&state, file, written, size, deadline, job, current, &path,
                     timeout = timing.request_timeout](const Config& c) {
            auto a = std::make_shared<Attempt>();
            a->state = &state;
            a->job = job;
            a->file = file;
            a->announced = size;
            a->deadline = deadline;
            a->written = written;
            *current = a;
            net::Request r = service::client().request("GET", service::url(c, path));
            r.timeout = timeout;
            if (written > 0) r.headers.emplace_back("Range", fmt::format("bytes={}-", written));
            r.on_head = [a](long status, const net::Headers& headers) { return a->head(status, headers); };
            r.on_body = [a](std::string_view chunk) { return a->body(chunk); };
            return r;
        };
        auto reply = co_await service::authed(state, make);
        const std::shared_ptr<Attempt> a = *current;

        if (a && a->stop) co_return Fetched{written, a->stop};
        if (a && a->verdict == Verdict::stream) {
            written = a->written;
            if (complete(!reply.ok(), written, size)) co_return Fetched{written, std::nullopt};
            if (attempt >= kDownloadRequests) co_return Fetched{written, Failed{texts::kKeptBreaking, true}};
        } else if (a && a->verdict) {
            co_return Fetched{written, Failed{service::error_of(a->refusal()), true}};
        } else if (!reply.ok()) {
            if (attempt >= kDownloadRequests) co_return Fetched{written, Failed{reply.error(), true}};
        } else {
            const Verdict verdict = judge(reply->status, written, reply->header("Content-Range"), size);
            if (verdict != Verdict::error_text) co_return Fetched{written, failure_of(verdict)};
            co_return Fetched{written, Failed{service::error_of(*reply), true}};
        }
        co_await runtime::sleep(timing.retry_unit * attempt);
    }
}

}  // namespace corvane::send
