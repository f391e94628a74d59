#pragma once
// The capabilities document this computer publishes: which actions can run here (and
// why the others cannot), which triggers it can report, which values it can read, and
// the installed applications offered as choices.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "automations/automations.hpp"
#include "automations/os/apps.hpp"
#include "automations/switches.hpp"
#include "core/app_state.hpp"
#include "core/settings.hpp"

namespace corvane::automations {

inline constexpr std::size_t max_choices = 300;

// The document from its inputs. Objects keep their keys in alphabetical order.
nlohmann::json capabilities_document(const Config& config, const Probes& probes,
                                     const std::vector<os::InstalledApp>& apps, HasTool has = desktop::has);

// The document of this computer now: the watcher's flags and the installed
// applications. Blocking (it reads the desktop entries): run it on the blocking pool.
nlohmann::json capabilities(AppState& state, const Config& config);

}  // namespace corvane::automations
