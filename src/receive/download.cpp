#include "receive/download.hpp"

#include <fmt/format.h>
#include <strings.h>

#include <system_error>

#include "core/endpoints.hpp"
#include "platform/fs/files.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/try_blocking.hpp"
#include "platform/text/text.hpp"
#include "receive/receive.hpp"
#include "send/jobs.hpp"
#include "send/names.hpp"
#include "service/client.hpp"

// g++ 12 inlines Asio's coroutine frame allocation (aligned_alloc) into the download
// task and then takes it and the frame's own operator delete for a mismatched pair;
// they belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace corvane::receive {

using send::Job;
using send::job_end;
using send::job_start;
using send::job_update;
using send::JobResult;
using send::numbered_name;
using send::part_name;
using send::save_dir;

namespace {

std::string as_text(const std::filesystem::path& p) { return text::utf8_lossy(p.native()); }

// Holds the item's id in the set of downloads in flight while the task runs.
class InFlight {
public:
    InFlight(AppState& state, std::string id) : state_(state), id_(std::move(id)) {
        owned_ = state_.sends.downloading.update([&](auto& ids) { return ids.insert(id_).second; });
    }
    ~InFlight() {
        if (owned_) state_.sends.downloading.update([&](auto& ids) { ids.erase(id_); });
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    explicit operator bool() const { return owned_; }

private:
    AppState& state_;
    std::string id_;
    bool owned_ = false;
};

}  // namespace

Result<std::filesystem::path> place(const std::filesystem::path& part, const std::filesystem::path& folder,
                                    const std::string& name) {
    for (std::uint64_t n = 0;; ++n) {
        auto candidate = folder / numbered_name(name, n);
        // A name whose details cannot be read counts as free: the move then says why it
        // cannot be used (a numbered name too long for the file system, a folder that
        // cannot be searched) rather than the search going on forever.
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec)) continue;
        auto moved = fs::move_no_replace(part, candidate);
        if (!moved) return error(moved.error());
        if (*moved == fs::Moved::moved) return candidate;
    }
}

// The request-and-stream loop of a download.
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

namespace {

// After the transfer: the part file moves to a free name, or the failure is told.
runtime::Task<void> land(AppState& state, Received received, const nlohmann::json& item, const FileItem& file,
                         const std::filesystem::path& folder, const std::filesystem::path& part, std::uint64_t job,
                         Fetched fetched) {
    std::optional<std::filesystem::path> saved;
    if (!fetched.failed) {
        auto move = [part, folder, name = file.name] { return place(part, folder, name); };
        auto placed = runtime::flatten(co_await runtime::try_blocking(move), runtime::pool_failed);
        if (placed) saved = std::move(*placed);
        else fetched.failed = Failed{not_saved(placed.error()), true};
    }
    if (fetched.failed) {
        auto remove = [part] {
            std::error_code ec;
            std::filesystem::remove(part, ec);
            return Status{};
        };
        const Status removed = runtime::flatten(co_await runtime::try_blocking(remove), runtime::pool_failed);
        (void)removed;  // a part file that stays is hidden, and emptied by the next try
        job_end(state, job, JobResult::failure(fetched.failed->message));
        notify::queue(not_saved_note(received.id, file.name, received.from, *fetched.failed, item));
        co_return;
    }

    received.path = as_text(*saved);
    received.title = saved->has_filename() ? as_text(saved->filename()) : file.name;
    job_end(state, job, JobResult::success(received.path));
    remember(state.sends, received);
    notify::queue(saved_note(received, fetched.written, folder, *saved));
}

}  // namespace

runtime::Task<void> download(std::shared_ptr<AppState> state, Received received, nlohmann::json item,
                             DownloadTimes timing) {
    const FileItem file = read_file_item(item);
    if (file.transfer.empty()) co_return;
    // A second delivery while this one runs would write the same part file.
    InFlight in_flight(*state, received.id);
    if (!in_flight) co_return;
    if (file.size && *file.size > kLargestFile) {
        notify::queue(not_saved_note(received.id, file.name, received.from, Failed{texts::kTooBig}, item));
        co_return;
    }
    const std::filesystem::path folder = save_dir(state->config.copy());
    auto make_folder = [folder] { return fs::create_folders(folder, 0777); };
    const Status made = runtime::flatten(co_await runtime::try_blocking(make_folder), runtime::pool_failed);
    if (!made) {
        notify::queue(not_saved_note(received.id, file.name, received.from,
                                     Failed{folder_unusable(as_text(folder), made.error())}, item));
        co_return;
    }

    const std::uint64_t job =
        job_start(*state, "down", fmt::format("{} from {}", file.name, received.from), file.size.value_or(0));
    if (file.size && *file.size > kReceivingNoteAbove)
        notify::queue(receiving_note(received.id, file.name, received.from, *file.size));

    auto slot = co_await state->sends.downloads.take();
    const std::filesystem::path part = folder / part_name(file.name, received.id);
    auto fetching = fetch_to(*state, file.transfer, part, file.size, job, timing);
    Fetched fetched = co_await std::move(fetching);
    co_await land(*state, std::move(received), item, file, folder, part, job, std::move(fetched));
}

void start_download(std::shared_ptr<AppState> state, Received prepared, nlohmann::json item) {
    runtime::spawn("send", download(std::move(state), std::move(prepared), std::move(item)));
}

}  // namespace corvane::receive
