#pragma once

namespace corvane {
struct AppState;
}  // namespace corvane
