#pragma once
// Progress rows: one row per upload or download in Sends.jobs, the page's only view of
// a running transfer. At most six rows stay, unless more than six are running: finished
// rows are dropped oldest first, running rows never.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "core/send/transfers.hpp"

namespace corvane::send {

inline constexpr std::size_t kMaxJobs = 6;

// Adds a running row and returns its id (1 for the first row of a run, then 2, ...).
std::uint64_t job_start(AppState& state, std::string dir, std::string label, std::uint64_t total);

// Applies `change` to the row with that id, under the rows' lock; nothing when there is
// no such row. Keep `change` short: it runs for every chunk of a transfer.
template <class Change>
void job_update(AppState& state, std::uint64_t id, Change&& change) {
    state.sends.jobs.update([&](std::vector<Job>& jobs) {
        for (auto& job : jobs) {
            if (job.id == id) {
                change(job);
                return;
            }
        }
    });
}

// How a transfer ended: success or failure, each with its sentence.
struct JobResult {
    bool ok = false;
    std::string message;
    static JobResult success(std::string text) { return {true, std::move(text)}; }
    static JobResult failure(std::string text) { return {false, std::move(text)}; }
};

// Ends the row: "done" with done = total, or "failed" keeping its count.
void job_end(AppState& state, std::uint64_t id, JobResult result);

// Drops finished rows, oldest first, while more than kMaxJobs remain.
void bound_jobs(std::vector<Job>& jobs);

nlohmann::ordered_json to_json(const Job& job);

}  // namespace corvane::send
