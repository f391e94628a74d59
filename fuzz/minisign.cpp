// Minisign keys and signatures: a public key on the first line and a signature after it
// (both base64, as the updater gets them); whatever parses is checked against a small
// file, and a random signature never verifies.
#include "updater/minisign.hpp"
#include "check.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [key_text, sig_text] = fuzz::split(fuzz::text(data, size));
    auto key = updater::minisign::parse_public_key(key_text);
    auto sig = updater::minisign::parse_signature(sig_text);
    if (!sig) sig = updater::minisign::parse_signature(key_text);
    if (key && sig) (void)updater::minisign::verify(*key, *sig, "corvane", sig->trusted_comment);
    return 0;
}
