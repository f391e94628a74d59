#pragma once
// Receiving a file: the download task started for a "file" item. It shows a progress row,
// streams the file into a hidden part file in the save folder, resumes a broken body
// with a Range request (four requests at most), moves the part file to a free name
// without ever replacing a file, remembers the item and says so in a notification.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "core/send/transfers.hpp"
#include "notify/service.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "receive/fetch_rules.hpp"
#include "receive/notes.hpp"
#include "receive/records.hpp"

namespace corvane::receive {

using send::Received;

// Starts the download of a received file as a task of its own and returns at once.
// `prepared` is the received item (kind "file", no path yet), remembered once the file
// is saved; `item` is the whole feed item, kept for a "Retry" button.
void start_download(std::shared_ptr<AppState> state, Received prepared, nlohmann::json item);

// The download task. A second delivery of an item whose download still runs is ignored.
runtime::Task<void> download(std::shared_ptr<AppState> state, Received received, nlohmann::json item,
                             DownloadTimes timing = {});

// The request-and-stream loop: the bytes written into `part`, or the failure.
struct Fetched {
    std::uint64_t written = 0;
    std::optional<Failed> failed;
};
runtime::Task<Fetched> fetch_to(AppState& state, std::string transfer, std::filesystem::path part,
                                std::optional<std::uint64_t> size, std::uint64_t job, DownloadTimes timing = {});

// Moves the finished part file to the first free "name", "stem (1).ext", ... in `folder`;
// a name taken meanwhile (by another download finishing at the same moment) is passed
// over, never replaced. The final path.
Result<std::filesystem::path> place(const std::filesystem::path& part, const std::filesystem::path& folder,
                                    const std::string& name);

}  // namespace corvane::receive
