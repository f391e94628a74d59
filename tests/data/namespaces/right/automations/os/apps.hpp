#pragma once

namespace corvane::automations::os {
namespace detail {}
}  // namespace corvane::automations::os
