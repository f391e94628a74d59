#include "updater/manifest.hpp"

#include <fmt/format.h>

#include "platform/json/json.hpp"

namespace corvane::updater {

Result<Release> read_manifest(std::string_view body, std::string_view platform) {
    auto doc = json::parse(body);
    if (!doc) return error(fmt::format("the update manifest is not JSON: {}", doc.error()));
    auto version = json::field<std::string>(*doc, "version");
    if (!version) return error(fmt::format("the update manifest: {}", version.error()));
    auto parsed = parse_version(*version);
    if (!parsed) return error(fmt::format("the update manifest's version \"{}\" is not a version", *version));
    auto platforms = doc->find("platforms");
    if (platforms == doc->end() || !platforms->is_object()) return error("the update manifest lists no platforms");
    // The platform key has to match exactly, for example "linux-x86_64".
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end()) return error(fmt::format("the update manifest has no build for {}", platform));
    auto url = json::field<std::string>(*entry, "url");
    auto signature = json::field<std::string>(*entry, "signature");
    if (!url) return error(fmt::format("the update manifest: {}", url.error()));
    if (!signature) return error(fmt::format("the update manifest: {}", signature.error()));
    if (!url->starts_with("https://")) return error("the update's address is not https");
    return Release{std::move(*version), std::move(*parsed), std::move(*url), std::move(*signature)};
}

}  // namespace corvane::updater
