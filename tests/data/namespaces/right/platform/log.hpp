#pragma once

namespace corvane::log {
}  // namespace corvane::log
