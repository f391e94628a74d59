#pragma once
// The automations engine state, kept under Automations.inner's lock.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::automations {

struct Inner {
    std::string status;                   // "connecting", "ready", "error"; "" before the first sync
    std::optional<std::int64_t> startup;  // Unix seconds of a start soon after boot
};

}  // namespace corvane::automations
