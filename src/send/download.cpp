/*
 * Downloads one received file item. The task reads the item's name, size and transfer id, and
 * claims the item's id in Sends.downloading so that a duplicate delivery returns. It then refuses
 * oversized files, creates the save folder, opens a job, waits for a download slot and streams
 * into a part file through fetch_to. land then moves the part file to the first free numbered
 * name, or removes it on failure, ends the job and queues a saved or not-saved note. That note
 * uses the item's id as its key, the same key the receiving note used. Blocking file work goes
 * through try_blocking.
 */
#include "send/download.hpp"

#include <fmt/format.h>

#include <system_error>

#include "platform/fs/files.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/try_blocking.hpp"
#include "platform/text/text.hpp"
#include "send/jobs.hpp"
#include "send/names.hpp"
#include "send/receive.hpp"

// g++ 12 inlines Asio's coroutine frame allocation (aligned_alloc) into the download
// task and then takes it and the frame's own operator delete for a mismatched pair;
// they belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace corvane::send {
namespace {

using Show = notify::Cmd::Show;

std::string as_text(const std::filesystem::path& p) { return text::utf8_lossy(p.native()); }

// Holds the item's id in the set of downloads in flight while the task runs.
class InFlight {
public:
    // owned_ is true only when this object inserted the id; a second InFlight for an id already
    // present owns nothing, and its destructor leaves the first one's entry alone.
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

// Missing or mistyped fields keep defaults: the raw name stays empty before clean_name, the size
// stays unset when absent or not readable as an unsigned 64-bit value, and the transfer stays
// empty, which makes download return at once.
FileItem read_file_item(const nlohmann::json& item) {
    FileItem out;
    std::string raw_name;
    if (auto file = item.find("file"); file != item.end() && file->is_object()) {
        if (auto name = file->find("name"); name != file->end() && name->is_string())
            raw_name = std::string(text::trim(name->get_ref<const std::string&>()));
        if (auto size = file->find("size"); size != file->end()) {
            if (auto n = json::read<std::uint64_t>(*size)) out.size = *n;
        }
    }
    out.name = clean_name(raw_name);
    if (auto transfer = item.find("transfer"); transfer != item.end() && transfer->is_string())
        out.transfer = std::string(text::trim(transfer->get_ref<const std::string&>()));
    return out;
}

Result<std::filesystem::path> place(const std::filesystem::path& part, const std::filesystem::path& folder,
                                    const std::string& name) {
    // Tries numbered_name(name, 0), then 1, 2, and so on. An existing candidate is skipped. When
    // move_no_replace reports anything other than moved, because the name appeared in between, the
    // loop goes on to the next number rather than overwriting.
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

Show receiving_note(const std::string& id, const std::string& name, const std::string& from, std::uint64_t size) {
    Show note;
    note.key = id;
    note.title = fmt::format("Receiving {}", name);
    note.body = fmt::format("From {} · {}", from, human(size));
    note.priority = 2;
    return note;
}

Show saved_note(const Received& saved, std::uint64_t written, const std::filesystem::path& folder,
                const std::filesystem::path& path) {
    Show note;
    note.key = saved.id;
    note.title = saved.title;
    note.body = fmt::format("From {} · {} · saved in {}", saved.from, human(written), folder_label(folder));
    note.target.actions = {notify::Action::local("Open", notify::LocalOperation::OpenFile{saved.path}),
                           notify::Action::local("Show in folder", notify::LocalOperation::ShowInFolder{saved.path})};
    // Clicking the note opens the file; the picture is attached only when is_image accepts the
    // saved path.
    note.target.local = notify::LocalOperation::OpenFile{saved.path};
    if (is_image(path)) note.picture = saved.path;
    note.priority = 3;
    return note;
}

Show not_saved_note(const std::string& id, const std::string& name, const std::string& from, const Failed& failed,
                    const nlohmann::json& item) {
    Show note;
    note.key = id;
    note.title = fmt::format("Couldn't save {}", name);
    note.body = fmt::format("From {}. {}", from, failed.message);
    // The Retry button carries the whole feed item so the receive can be started again from it;
    // failures marked not retryable get no button.
    if (failed.retry)
        note.target.actions = {notify::Action::local("Retry", notify::LocalOperation::RetryReceive{item})};
    note.priority = 3;
    return note;
}

namespace {

// After the transfer: the part file moves to a free name, or the failure is told.
runtime::Task<void> land(AppState& state, Received received, const nlohmann::json& item, const FileItem& file,
                         const std::filesystem::path& folder, const std::filesystem::path& part, std::uint64_t job,
                         Fetched fetched) {
    std::optional<std::filesystem::path> saved;
    if (!fetched.failed) {
        auto move = [part, folder, name = file.name] { return place(part, folder, name); };
        // flatten folds a failure of the blocking pool and the move's own error into one Result,
        // so either ends as a retryable not-saved failure.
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
    // The title is the saved file name, which may carry a number added by place; file.name is used
    // only when the path has no file name.
    received.title = saved->has_filename() ? as_text(saved->filename()) : file.name;
    job_end(state, job, JobResult::success(received.path));
    remember(state.sends, received);
    notify::queue(saved_note(received, fetched.written, folder, *saved));
}

}  // namespace

runtime::Task<void> download(std::shared_ptr<AppState> state, Received received, nlohmann::json item,
                             DownloadTimes timing) {
    const FileItem file = read_file_item(item);
    // An item without a transfer id is dropped with no note and no job.
    if (file.transfer.empty()) co_return;
    // A second delivery while this one runs would write the same part file.
    InFlight in_flight(*state, received.id);
    if (!in_flight) co_return;
    // The announced size is checked before any folder or job is made; an item with no size passes
    // here.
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

    // The job's total is the announced size, or 0 when it is unknown.
    const std::uint64_t job =
        job_start(*state, "down", fmt::format("{} from {}", file.name, received.from), file.size.value_or(0));
    if (file.size && *file.size > kReceivingNoteAbove)
        notify::queue(receiving_note(received.id, file.name, received.from, *file.size));

    // The task waits here for a slot from Sends.downloads after the job and any receiving note
    // already exist; the slot is held until download returns.
    auto slot = co_await state->sends.downloads.take();
    const std::filesystem::path part = folder / part_name(file.name, received.id);
    auto fetching = fetch_to(*state, file.transfer, part, file.size, job, timing);
    Fetched fetched = co_await std::move(fetching);
    co_await land(*state, std::move(received), item, file, folder, part, job, std::move(fetched));
}

void start_download(std::shared_ptr<AppState> state, Received prepared, nlohmann::json item) {
    runtime::spawn("send", download(std::move(state), std::move(prepared), std::move(item)));
}

}  // namespace corvane::send
