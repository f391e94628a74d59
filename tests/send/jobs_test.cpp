// Progress rows: ids, the bound of six finished rows, updates and ends.
#include <gtest/gtest.h>

#include "send/jobs.hpp"

using namespace corvane;
using send::Job;

namespace {

// Collects each job's state in stored order.
std::vector<std::string> states(const AppState& state) {
    std::vector<std::string> out;
    for (const auto& j : state.sends.jobs.copy()) out.push_back(j.state);
    return out;
}

// A Job's fields run id, dir, label, done, total, state, message; only the id and state vary here.
Job row(std::uint64_t id, const char* state) { return Job{id, "up", "l", 0, 0, state, ""}; }

}  // namespace

// Ids are consecutive whatever the direction; a new row starts running with done 0, the given
// total and no message, and rows keep their start order.
TEST(Jobs, IdsGrowByOneAcrossDirections) {
    AppState state{Config{}};
    auto up = send::job_start(state, "up", "a to b", 10);
    auto down = send::job_start(state, "down", "c from d", 0);
    EXPECT_EQ(down, up + 1);
    auto jobs = state.sends.jobs.copy();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], (Job{up, "up", "a to b", 0, 10, "running", ""}));
    EXPECT_EQ(
        send::to_json(jobs[1]).dump(),
        fmt::format(R"({{"id":{},"dir":"down","label":"c from d","done":0,"total":0,"state":"running","message":""}})",
                    down));
}

// Adding one running row drops rows that aren't running, oldest first, until six remain; running
// rows are never dropped, so the list can grow past six.
TEST(Jobs, TheBoundDropsFinishedRowsOldestFirst) {
    struct Case {
        std::vector<const char*> before;
        std::vector<const char*> after;  // after one more running row
    };
    // Traced: case 1 drops the oldest done; case 2 drops only the first done to reach six; case 3
    // drops the lone done row yet keeps seven; case 4 has nothing to drop and grows to eight; case
    // 5 is below the bound.
    const Case cases[] = {
        {{"done", "done", "done", "done", "done", "done"}, {"done", "done", "done", "done", "done", "running"}},
        {{"done", "running", "failed", "running", "done", "done"},
         {"running", "failed", "running", "done", "done", "running"}},
        {{"running", "running", "running", "running", "running", "running", "done"},
         {"running", "running", "running", "running", "running", "running", "running"}},
        {{"running", "running", "running", "running", "running", "running", "running"},
         {"running", "running", "running", "running", "running", "running", "running", "running"}},
        {{"done", "done"}, {"done", "done", "running"}},
    };
    for (const auto& c : cases) {
        AppState state{Config{}};
        // Ids from 1000 keep the preset rows distinct from each other.
        std::uint64_t id = 1000;
        std::vector<Job> before;
        for (const char* s : c.before) before.push_back(row(id++, s));
        state.sends.jobs.set(before);
        (void)send::job_start(state, "up", "new", 0);
        std::vector<std::string> want(c.after.begin(), c.after.end());
        EXPECT_EQ(states(state), want) << c.before.size();
    }
}

TEST(Jobs, UpdatesAndEnds) {
    AppState state{Config{}};
    auto ok = send::job_start(state, "up", "a", 0);
    auto bad = send::job_start(state, "down", "b", 100);
    // job_update applies the change to the row with that id only.
    send::job_update(state, ok, [](Job& j) { j.total = 50; });
    send::job_update(state, ok, [](Job& j) { j.done = 20; });
    send::job_update(state, bad, [](Job& j) { j.done = 40; });
    // Ending with success sets the state to "done", stores the message, and (as the check below
    // shows) sets done to the total: 20 becomes 50.
    send::job_end(state, ok, send::JobResult::success("Sent to Pixel"));
    // Ending with failure sets "failed" but keeps the progress reached, 40 of 100.
    send::job_end(state, bad, send::JobResult::failure("That file is too big."));
    // Unknown ids change nothing.
    send::job_update(state, 999999, [](Job& j) { j.done = 1; });
    send::job_end(state, 999999, send::JobResult::failure("x"));

    auto jobs = state.sends.jobs.copy();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], (Job{ok, "up", "a", 50, 50, "done", "Sent to Pixel"}));
    EXPECT_EQ(jobs[1], (Job{bad, "down", "b", 40, 100, "failed", "That file is too big."}));
}
