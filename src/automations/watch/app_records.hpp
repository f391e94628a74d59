#pragma once
// What the watcher reads without side effects: a subscription's app list, and the names
// and match keys of a running process.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "automations/os/app_records.hpp"
#include "platform/desktop/processes.hpp"

namespace corvane::automations::watch {

struct AppFilter {
    std::vector<std::string> names;  // "apps", trimmed, without entries whose key is empty
    bool any = false;                // "any" is the JSON true
};

AppFilter apps(const nlohmann::json& params);

// The comparison keys of a process: of its name, its executable's file name and its
// first argument's last path piece; empty ones and repeats of the one before dropped.
std::vector<std::string> keys(const desktop::RunningProcess& process);

// The name without a trailing ".exe" or ".EXE".
std::string display_name(const desktop::RunningProcess& process);

}  // namespace corvane::automations::watch
