#pragma once
// The namespace of a deeper folder (automations/os/).
namespace corvane::automations::os {
}  // namespace corvane::automations::os
