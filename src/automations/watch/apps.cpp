/*
 * Tracks which named apps and which installed apps are running across watcher cycles, and turns
 * the differences into start and close events. Each step refreshes the process table and reuses
 * per-pid match keys cached in keys_ until the process changes. It matches filter entries against
 * those keys by substring. The first step after construction or reset only takes a baseline.
 * Installed apps come from desktop entries cached for ten minutes and serve the "any" filters,
 * while active_app resolves the focused process on a table of its own.
 */
#include "automations/watch/apps.hpp"

#include <algorithm>

#include "automations/os/active_window.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::watch {
namespace {

// Equality of normalised forms, so a merged entry still counts for a filter whose own spelling
// differs but normalises to the same key.
bool key_in(const std::vector<std::string>& names, const std::string& key) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return os::norm(n) == key; });
}

nlohmann::json event_data(const std::string& app, const std::string& process) {
    return {{"app", app}, {"process", process}};
}

}  // namespace

ProcsWorld real_world() {
    return {
        [] { return std::make_unique<desktop::ProcTable>(); },
        [] { return os::installed_apps(); },
        [] { return std::chrono::steady_clock::now(); },
    };
}

const std::vector<std::string>& Procs::keys_of(const desktop::RunningProcess& p) {
    // operator[] adds an empty Keys for a new pid, and its known=false forces the first
    // computation below.
    Keys& k = keys_[p.pid];
    // Worked out again when the process becomes another program (exec keeps the id and
    // the start time) or its details are read again.
    const std::string_view first = p.args.empty() ? std::string_view() : std::string_view(p.args.front());
    if (!k.known || k.start != p.start || k.name != p.name || k.exe != p.exe || k.first_arg != first) {
        k.known = true;
        k.start = p.start;
        k.name = p.name;
        k.exe = p.exe;
        k.first_arg = first;
        k.keys = keys(p);
    }
    k.seen = true;
    return k.keys;
}

std::set<std::uint32_t> Procs::app_pids() {
    const auto now = world_.now();
    // The installed-app keys are read on first use and again once installed_refresh (ten minutes)
    // has passed; keys of one character are not kept.
    if (!installed_ || now - installed_->first >= installed_refresh) {
        std::set<std::string> found;
        for (const auto& app : world_.installed_apps()) {
            std::string k = os::norm(app.exec_key);
            if (k.size() > 1) found.insert(std::move(k));
        }
        installed_.emplace(now, std::move(found));
    }
    std::set<std::uint32_t> out;
    if (!system_) return out;
    for (const desktop::RunningProcess* p : system_->processes()) {
        for (const auto& k : keys_of(*p)) {
            // One key in the installed set is enough: the pid is added once and its remaining keys
            // are not checked.
            if (installed_->second.contains(k)) {
                out.insert(p->pid);
                break;
            }
        }
    }
    return out;
}

std::vector<Event> Procs::step(const std::optional<AppFilter>& started, const std::optional<AppFilter>& closed,
                               bool initial) {
    // The merged entry list: one entry per key, the start filter's form first.
    std::vector<std::string> merged;
    std::set<std::string> merged_keys;
    // Example: started {"Firefox"} and closed {"firefox", "gimp"} give merged ["Firefox", "gimp"]
    // when both spellings normalise alike, so events carry the start filter's spelling.
    for (const auto* filter : {&started, &closed}) {
        if (!*filter) continue;
        for (const auto& name : (*filter)->names)
            if (merged_keys.insert(os::norm(name)).second) merged.push_back(name);
    }
    const bool any = (started && started->any) || (closed && closed->any);
    // Read before it is set: a false value marks the baseline step, which records named_ and any_
    // and reports no starts or closes.
    const bool was_primed = std::exchange(primed_, true);

    if (!system_) system_ = world_.make_table();
    system_->refresh();
    struct Seen {
        const std::vector<std::string>* keys;
        const std::string* name;
    };
    // Mark and sweep: keys_of marks every pid in this table, and the erase drops the cache entries
    // of processes that are gone.
    for (auto& [pid, k] : keys_) k.seen = false;
    std::vector<Seen> snapshot;
    // The snapshot points into keys_ and the table; erasing other map entries leaves these
    // pointers valid.
    for (const desktop::RunningProcess* p : system_->processes()) snapshot.push_back({&keys_of(*p), &p->name});
    std::erase_if(keys_, [](const auto& kv) { return !kv.second.seen; });

    std::map<std::string, std::string> current;
    for (const auto& entry : merged) {
        const std::string k = os::norm(entry);
        // A substring match, so entry "code" also matches a process key "vscode"; the first
        // matching process in table order names the entry.
        for (const auto& s : snapshot) {
            if (std::any_of(s.keys->begin(), s.keys->end(),
                            [&](const std::string& pk) { return pk.find(k) != std::string::npos; })) {
                current.emplace(entry, *s.name);
                break;
            }
        }
    }
    const std::vector<std::string> no_names;
    const auto& start_names = started ? started->names : no_names;
    const auto& close_names = closed ? closed->names : no_names;

    std::vector<Event> reports, named_starts, named_closes, any_starts, any_closes;
    if (initial && started) {
        for (const auto& [entry, process] : current) {
            if (!key_in(start_names, os::norm(entry))) continue;
            // On an initial step, the baseline step reports every running start entry; later steps
            // report only entries that were already running at the previous step.
            if (!was_primed || (!named_.empty() && named_.contains(entry)))
                reports.push_back({"app_started", event_data(entry, process), true});
        }
    }
    // Against the baseline, an entry running now but not before is a start and one running before
    // but not now is a close, each only when its own filter lists it.
    if (was_primed) {
        for (const auto& [entry, process] : current)
            if (!named_.contains(entry) && key_in(start_names, os::norm(entry)))
                named_starts.push_back({"app_started", event_data(entry, process), false});
        for (const auto& [entry, process] : named_)
            if (!current.contains(entry) && key_in(close_names, os::norm(entry)))
                named_closes.push_back({"app_closed", event_data(entry, process), false});
    }
    named_ = std::move(current);

    if (!any) {
        // Without any "any" filter the installed-app scan is skipped altogether.
        any_.clear();
    } else {
        std::set<std::string> current_any;
        for (std::uint32_t pid : app_pids())
            if (const desktop::RunningProcess* p = system_->find(pid)) current_any.insert(display_name(*p));
        if (was_primed) {
            // An app a named entry already covers by substring is left out of the any events.
            auto is_named = [&](const std::string& d) {
                const std::string dk = os::norm(d);
                return std::any_of(merged_keys.begin(), merged_keys.end(),
                                   [&](const std::string& k) { return dk.find(k) != std::string::npos; });
            };
            for (const auto& d : current_any)
                if (!any_.contains(d) && started && started->any && !is_named(d))
                    any_starts.push_back({"app_started", event_data(d, d), false});
            for (const auto& d : any_)
                if (!current_any.contains(d) && closed && closed->any && !is_named(d))
                    any_closes.push_back({"app_closed", event_data(d, d), false});
        }
        any_ = std::move(current_any);
    }

    std::vector<Event> out = std::move(reports);
    for (auto* group : {&named_starts, &named_closes, &any_starts, &any_closes})
        out.insert(out.end(), std::make_move_iterator(group->begin()), std::make_move_iterator(group->end()));
    return out;
}

void Procs::reset() {
    system_.reset();
    keys_.clear();
    named_.clear();
    any_.clear();
    primed_ = false;
}

std::optional<std::string> active_app() {
    auto pid = os::active_pid();
    if (!pid) return std::nullopt;
    // Whoever owns it: an app started with sudo or pkexec is still the focused app.
    desktop::ProcTable table("/proc", std::nullopt);
    table.refresh_pid(*pid);
    const desktop::RunningProcess* p = table.find(*pid);
    if (!p) return std::nullopt;
    std::string d = display_name(*p);
    const std::string k = os::norm(d);
    // The first desktop entry whose normalised exec key equals the display name's key gives the
    // name.
    for (const auto& app : os::installed_apps())
        if (os::norm(app.exec_key) == k) return app.name;
    return d;
}

}  // namespace corvane::automations::watch
