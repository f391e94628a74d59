#pragma once

namespace corvane::net {
namespace detail {}
}  // namespace corvane::net
