#pragma once
// The automations engine state, kept under Automations.inner's lock.
#include <string>

namespace corvane::automations {

struct Inner {
    std::string status;  // "connecting", "ready", "error"; "" before the first sync
};

}  // namespace corvane::automations
