#pragma once
// The automations engine state, kept under Automations.inner's lock. Plain data that
// AppState stores on behalf of the automations subsystem: it lives in core/ so that core
// needs no subsystem header, and keeps its owner's namespace.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::automations {

struct Inner {
    std::string status;                   // "connecting", "ready", "error"; "" before the first sync
    std::optional<std::int64_t> startup;  // Unix seconds of a start soon after boot
};

}  // namespace corvane::automations
