#pragma once
// The update manifest: {"version", "notes", "pub_date", "platforms": {"linux-x86_64":
// {"url", "signature"}}}.
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "updater/semver.hpp"

namespace corvane::updater {

struct Release {
    std::string version;  // as the manifest gives it; also what the signature must name
    Version parsed;
    std::string url;        // https only
    std::string signature;  // base64 of the ".minisig" text
};

// The release for `platform` that the manifest describes.
Result<Release> read_manifest(std::string_view body, std::string_view platform);

}  // namespace corvane::updater
