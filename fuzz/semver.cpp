// SemVer: two versions (one per line) compare as a strict order.
#include "updater/semver.hpp"
#include "check.hpp"

using namespace corvane;

// Antisymmetry is checked by sign only, so compare may return any negative or positive value. If a
// comes before b, ab must be negative and ba positive, and equality must hold both ways.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [first, second] = fuzz::split(fuzz::text(data, size));
    const auto a = updater::parse_version(first);
    const auto b = updater::parse_version(second);
    if (a) fuzz::check(updater::compare(*a, *a) == 0, "a version equals itself");
    if (a && b) {
        const auto ab = updater::compare(*a, *b), ba = updater::compare(*b, *a);
        fuzz::check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "the order is antisymmetric");
    }
    return 0;
}
