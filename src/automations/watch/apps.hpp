#pragma once
// App start and close: the tracker the watcher steps once per cycle to turn changes of
// the process table into "app_started" and "app_closed" events.
#include <nlohmann/json.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "automations/os/apps.hpp"
#include "automations/watch/app_records.hpp"
#include "automations/watch/event.hpp"
#include "platform/desktop/processes.hpp"

namespace corvane::automations::watch {

// What the tracker reaches outside itself; tests script all of it.
struct ProcsWorld {
    std::function<std::unique_ptr<desktop::ProcessTable>()> make_table;
    std::function<std::vector<os::InstalledApp>()> installed_apps;
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The real process table, desktop files and clock.
ProcsWorld real_world();

class Procs {
public:
    explicit Procs(ProcsWorld world = real_world()) : world_(std::move(world)) {}

    // One cycle: at least one filter present. Events in the order: state reports, named
    // starts, named closes, any starts, any closes.
    std::vector<Event> step(const std::optional<AppFilter>& started, const std::optional<AppFilter>& closed,
                            bool initial);
    // Forgets the table and what ran; the next step takes a silent baseline.
    void reset();

private:
    std::set<std::uint32_t> app_pids();
    // The match keys of a table process, worked out once per process.
    const std::vector<std::string>& keys_of(const desktop::RunningProcess& p);

    static constexpr std::chrono::seconds installed_refresh{600};

    ProcsWorld world_;
    std::unique_ptr<desktop::ProcessTable> system_;
    std::map<std::string, std::string> named_;
    std::set<std::string> any_;
    std::optional<std::pair<std::chrono::steady_clock::time_point, std::set<std::string>>> installed_;
    bool primed_ = false;
    struct Keys {
        bool known = false;
        // What the keys were made of.
        std::uint64_t start = 0;
        std::string name;
        std::string exe;
        std::string first_arg;
        std::vector<std::string> keys;
        bool seen = false;  // in this cycle's table
    };
    std::map<std::uint32_t, Keys> keys_;
};

// The focused app's name: its desktop entry's name, else its display name.
std::optional<std::string> active_app();

}  // namespace corvane::automations::watch
