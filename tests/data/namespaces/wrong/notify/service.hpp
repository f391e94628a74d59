#pragma once
// A namespace nested by a bare name.
namespace corvane::notify {
namespace os {
}  // namespace os
}  // namespace corvane::notify
