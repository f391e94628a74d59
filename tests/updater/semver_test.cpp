/*
 * Checks parse_version and compare against Semantic Versioning 2.0 precedence. Numbers compare by
 * value, a pre-release sorts below its release, pre-release identifiers compare one by one, and
 * build metadata is ignored.
 */
#include <gtest/gtest.h>

#include "updater/semver.hpp"

using corvane::updater::compare;
using corvane::updater::parse_version;

TEST(Semver, PrecedenceFollowsSemver2) {
    // Each row: a < b.
    const std::pair<const char*, const char*> ordered[] = {
        {"0.6.3", "0.6.4"},
        {"0.6.3", "0.7.0"},
        {"0.6.3", "1.0.0"},
        {"0.9.9", "0.10.0"},
        {"1.0.0-alpha", "1.0.0"},
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-alpha.beta", "1.0.0-beta"},
        {"1.0.0-beta", "1.0.0-beta.2"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-beta.11", "1.0.0-rc.1"},
        {"1.0.0-rc.1", "1.0.0"},
        {"0.6.3-rc.1", "0.6.3"},
    };
    // Both directions are checked, so each pair proves compare is antisymmetric and not just
    // negative one way.
    for (auto [a, b] : ordered) {
        auto va = parse_version(a), vb = parse_version(b);
        ASSERT_TRUE(va && vb) << a << " " << b;
        EXPECT_TRUE(compare(*va, *vb) < 0) << a << " < " << b;
        EXPECT_TRUE(compare(*vb, *va) > 0) << b << " > " << a;
    }
}

TEST(Semver, BuildMetadataDoesNotCount) {
    auto a = parse_version("0.6.3+build.7"), b = parse_version("0.6.3");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(compare(*a, *b) == 0);
}

TEST(Semver, MalformedVersionsAreRefused) {
    // Refused: leading zeros, empty identifiers, characters outside letters, digits and hyphen,
    // surrounding spaces, and a major number too large for 64 bits.
    for (const char* bad : {"", "0.6", "0.6.3.1", "v0.6.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                            "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "1.2.-3", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_version(bad)) << '"' << bad << '"';
    }
}
