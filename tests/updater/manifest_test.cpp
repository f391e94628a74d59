/*
 * Checks read_manifest. It takes a manifest JSON body and a platform key and returns either that
 * platform's release (version, url, signature) or an error text.
 */
#include <gtest/gtest.h>

#include "updater/manifest.hpp"

using corvane::updater::read_manifest;

TEST(Manifest, ReadsTheReleaseForThisPlatform) {
    // Only the entry under the requested key is used; the aarch64 entry listed before it is
    // ignored.
    auto r = read_manifest(R"({"version": "0.7.0", "notes": "Fixes", "pub_date": "2026-12-01T00:00:00Z",
        "platforms": {"linux-aarch64": {"url": "https://x/a", "signature": "A"},
                      "linux-x86_64": {"url": "https://x/b", "signature": "B"}}})",
                           "linux-x86_64");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->version, "0.7.0");
    EXPECT_EQ(r->url, "https://x/b");
    EXPECT_EQ(r->signature, "B");
}

TEST(Manifest, RefusesWhatCannotBeInstalled) {
    // Each body is missing or breaks one thing: a JSON object, a semver string version, a
    // linux-x86_64 entry, an https url or a string signature. The last body repeats the version
    // key, and that must be refused instead of one copy winning.
    for (
        const char* body : {
            "",
            "[]",
            R"({"platforms": {"linux-x86_64": {"url": "https://x", "signature": "s"}}})",
            R"({"version": "7", "platforms": {"linux-x86_64": {"url": "https://x", "signature": "s"}}})",
            R"({"version": 7, "platforms": {"linux-x86_64": {"url": "https://x", "signature": "s"}}})",
            R"({"version": "0.7.0"})",
            R"({"version": "0.7.0", "platforms": {"windows-x86_64": {"url": "https://x", "signature": "s"}}})",
            R"({"version": "0.7.0", "platforms": {"linux-x86_64": {"url": "http://x", "signature": "s"}}})",
            R"({"version": "0.7.0", "platforms": {"linux-x86_64": {"url": "file:///x", "signature": "s"}}})",
            R"({"version": "0.7.0", "platforms": {"linux-x86_64": {"url": "https://x"}}})",
            R"({"version": "0.7.0", "platforms": {"linux-x86_64": {"url": "https://x", "signature": null}}})",
            R"({"version": "0.7.0", "version": "9.0.0", "platforms": {"linux-x86_64": {"url": "https://x", "signature": "s"}}})",
        }) {
        // The body is added to the failure message so that a failing row names itself.
        EXPECT_FALSE(read_manifest(body, "linux-x86_64")) << body;
    }
}
