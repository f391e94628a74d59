#pragma once

namespace corvane::media {
namespace {}
}  // namespace corvane::media
