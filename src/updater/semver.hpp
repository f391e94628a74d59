#pragma once
// Semantic versions (SemVer 2.0) and their precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::updater {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped
};

// A strict SemVer 2.0 version text ("1.2.3", "1.2.3-rc.1+build.5"), or nothing.
std::optional<Version> parse_version(std::string_view text);

// Precedence: build metadata does not count; a pre-release sorts before its release.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace corvane::updater
