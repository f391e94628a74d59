#pragma once
// Shared by the fuzz targets: the input as text, and the check that stops the run when
// an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Aborts (libFuzzer keeps the input) with the broken invariant named.
inline void check(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

// The input cut in two at its first line feed (the second piece empty without one).
inline std::pair<std::string_view, std::string_view> split(std::string_view s) {
    auto nl = s.find('\n');
    if (nl == std::string_view::npos) return {s, {}};
    return {s.substr(0, nl), s.substr(nl + 1)};
}

}  // namespace fuzz
