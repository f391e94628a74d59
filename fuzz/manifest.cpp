// The update manifest: a release it yields has an https address and the version it names.
#include "updater/manifest.hpp"
#include "check.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto release = updater::read_manifest(fuzz::text(data, size), "linux-x86_64");
    if (!release) return 0;
    fuzz::check(release->url.starts_with("https://"), "https only");
    auto version = updater::parse_version(release->version);
    fuzz::check(version && updater::compare(*version, release->parsed) == 0, "the version it names");
    return 0;
}
