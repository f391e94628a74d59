#pragma once
// Minisign signatures, checked with libsodium: the key id, Ed25519 over the file's
// BLAKE2b-512 hash ("ED") or over the file itself (legacy "Ed"), and the global signature
// over the signature and its trusted comment.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace corvane::updater::minisign {

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

struct Signature {
    bool prehashed = true;  // "ED"; false for the legacy "Ed"
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

// From the base64 text of a minisign public-key file (its comment line and key line).
Result<PublicKey> parse_public_key(std::string_view base64_file);

// From the base64 text of a ".minisig" file.
Result<Signature> parse_signature(std::string_view base64_file);

// Every check passes for `data`, and the trusted comment is exactly `expected_comment`.
Status verify(const PublicKey& key, const Signature& sig, std::string_view data, std::string_view expected_comment);

// The same for a file's contents, read in pieces when the signature is prehashed.
Status verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file,
                   std::string_view expected_comment);

}  // namespace corvane::updater::minisign
