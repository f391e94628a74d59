/*
 * Parses minisign public keys and signatures, each passed as the base64 of the whole text file,
 * and checks data against them with libsodium. A key file is an untrusted comment line followed by
 * a base64 line. A signature file adds a trusted comment and a global signature over the data
 * signature and that comment. verify and verify_file first run check_envelope, which checks the
 * key id, the global signature and the expected trusted comment. Only then do they check the data,
 * hashing it first when the signature is prehashed.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace corvane::updater::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
    // libsodium is initialised at most once per process, and a failure stays cached for every
    // later call.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::string> from_base64(std::string_view text) {
    // Decoded bytes are never more than the text's characters, so the text's length is always
    // enough room. The buffer is then shrunk to the decoded length.
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    // The ignore argument is null, so any whitespace or stray character makes decoding fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

// The lines of a small text file; a final line feed ends the last line, "\r" before it is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        // For example, "a\r\nb\n" gives "a" and "b" with no empty line after the final line feed.
        // "a\n\nb" keeps the empty middle line.
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

template <std::size_t N>
void copy_into(std::array<unsigned char, N>& to, std::string_view from) {
    std::memcpy(to.data(), from.data(), N);
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_file) {
    auto file = from_base64(base64_file);
    if (!file) return error("the update key is not base64");
    auto lines = lines_of(*file);
    // The untrusted comment's text is never used; only its prefix is checked.
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return error("the update key is malformed");
    auto raw = from_base64(lines[1]);
    // The 42 bytes split as 2 algorithm letters, an 8-byte key id and a 32-byte key, at the
    // offsets taken below.
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return error("the update key is malformed");
    PublicKey key;
    copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
    copy_into(key.key, std::string_view(*raw).substr(10, 32));
    return key;
}

Result<Signature> parse_signature(std::string_view base64_file) {
    auto file = from_base64(base64_file);
    if (!file) return error("the signature is not base64");
    auto lines = lines_of(*file);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return error("the signature is malformed");
    }
    auto raw = from_base64(lines[1]);
    auto global = from_base64(lines[3]);
    // The 74 bytes split as 2 algorithm letters, an 8-byte key id and a 64-byte signature. The
    // global signature is 64 bytes on its own.
    if (!raw || raw->size() != 74 || !global || global->size() != 64) return error("the signature is malformed");
    Signature sig;
    auto alg = raw->substr(0, 2);
    // "ED" marks a signature over a hash of the data, and "Ed" a signature over the data itself.
    if (alg == "ED") sig.prehashed = true;
    else if (alg == "Ed") sig.prehashed = false;
    else return error("the signature's algorithm is unknown");
    copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
    copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
    // The trusted comment is stored without its prefix, which is the form check_envelope compares
    // against.
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    copy_into(sig.global_signature, *global);
    return sig;
}

namespace {

// The checks that do not depend on the data.
Status check_envelope(const PublicKey& key, const Signature& sig, std::string_view expected_comment) {
    if (!sodium_ready()) return error("libsodium could not be initialised");
    if (sig.key_id != key.key_id) return error("the update was signed with another key");
    // The global signature covers the 64-byte data signature followed by the trusted comment.
    // Neither can be swapped without this check failing.
    std::string signed_comment(sig.signature.begin(), sig.signature.end());
    signed_comment += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0) {
        return error("the signature's trusted comment does not verify");
    }
    // The comment is compared only after it verifies, so the expected text has to match text the
    // key actually signed.
    if (sig.trusted_comment != expected_comment) return error("the signature is for another release");
    return {};
}

Status check_message(const PublicKey& key, const Signature& sig, const unsigned char* message, std::size_t size) {
    if (crypto_sign_verify_detached(sig.signature.data(), message, size, key.key.data()) != 0) {
        return error("the update's signature does not match");
    }
    return {};
}

}  // namespace

Status verify(const PublicKey& key, const Signature& sig, std::string_view data, std::string_view expected_comment) {
    if (auto s = check_envelope(key, sig, expected_comment); !s) return s;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (!sig.prehashed) return check_message(key, sig, bytes, data.size());
    // For prehashed signatures, the data is hashed unkeyed to crypto_generichash_BYTES_MAX bytes,
    // and that hash is what the signature must match.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    return check_message(key, sig, hash.data(), hash.size());
}

Status verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file,
                   std::string_view expected_comment) {
    if (auto s = check_envelope(key, sig, expected_comment); !s) return s;
    std::ifstream in(file, std::ios::binary);
    if (!in) return error("the downloaded update cannot be read");
    if (!sig.prehashed) {
        // Without prehashing, the whole file is read into memory, because the signature covers the
        // full message.
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return error("the downloaded update cannot be read");
        return check_message(key, sig, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    }
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buf(1 << 16);
    // The final short read still counts. read sets failbit at end of file but gcount reports the
    // bytes it did read, and the loop then stops.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    // Reaching end of file is normal here; only badbit is treated as a read error.
    if (in.bad()) return error("the downloaded update cannot be read");
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return check_message(key, sig, hash.data(), hash.size());
}

}  // namespace corvane::updater::minisign
