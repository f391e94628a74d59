/*
 * Keeps the job list shared by uploads and downloads. job_start takes the next id from a
 * process-wide counter, appends a running job and trims the list. job_end marks a job done,
 * setting done to total, or failed. to_json gives a job's fields in a fixed order.
 */
#include "send/jobs.hpp"

#include <algorithm>
#include <atomic>

namespace corvane::send {
namespace {

// Shared by uploads and downloads; never reused while the program runs.
std::atomic<std::uint64_t> next_job{1};

}  // namespace

void bound_jobs(std::vector<Job>& jobs) {
    // Only finished jobs are dropped, oldest first; when every job is running, the list may stay
    // above kMaxJobs.
    while (jobs.size() > kMaxJobs) {
        auto finished = std::find_if(jobs.begin(), jobs.end(), [](const Job& j) { return j.state != "running"; });
        if (finished == jobs.end()) return;
        jobs.erase(finished);
    }
}

std::uint64_t job_start(AppState& state, std::string dir, std::string label, std::uint64_t total) {
    std::uint64_t id = next_job.fetch_add(1);
    Job job{id, std::move(dir), std::move(label), 0, total, "running", ""};
    state.sends.jobs.update([&](std::vector<Job>& jobs) {
        jobs.push_back(std::move(job));
        bound_jobs(jobs);
    });
    return id;
}

void job_end(AppState& state, std::uint64_t id, JobResult result) {
    job_update(state, id, [&](Job& job) {
        if (result.ok) {
            job.state = "done";
            job.done = job.total;
        } else {
            job.state = "failed";
        }
        job.message = std::move(result.message);
    });
}

nlohmann::ordered_json to_json(const Job& j) {
    return {{"id", j.id},       {"dir", j.dir},     {"label", j.label},    {"done", j.done},
            {"total", j.total}, {"state", j.state}, {"message", j.message}};
}

}  // namespace corvane::send
