#pragma once

namespace corvane::automations::os {
}  // namespace corvane::automations::os
