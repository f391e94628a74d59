/*
 * Tests the updater's minisign reader against keys and signatures made by the minisign tool. Both
 * arrive as base64 of the tool's files. Verification must accept only a file signed by this key
 * whose trusted comment is the expected one. The fixture signs one file in a TempHome and runs
 * verify on its bytes and verify_file on its path, and the two must agree.
 */
#include <gtest/gtest.h>

#include "core/endpoints.hpp"
#include "signing.hpp"
#include "support/temp_home.hpp"
#include "updater/minisign.hpp"

#include <sodium.h>

namespace mini = corvane::updater::minisign;
using namespace corvane::test;

namespace {

// The default expected trusted comment names the product, version and platform, so a signature
// made for another release fails.
constexpr const char* kComment = "corvane-desktop 0.7.0 linux-x86_64";

class Minisign : public ::testing::Test {
protected:
    TempHome home;
    SigningKey key{home.root() / "keys"};
    std::filesystem::path file = home.root() / "corvane";

    void SetUp() override { write_file(file, "new build\n"); }

    // Parse errors come back as the Status error, so the caller sees a parse refusal the same way
    // as a verify refusal.
    corvane::Status check(const std::string& public_key, const std::string& signature,
                          const std::string& expected = kComment) {
        auto pk = mini::parse_public_key(public_key);
        auto sig = mini::parse_signature(signature);
        if (!pk) return corvane::error(pk.error());
        if (!sig) return corvane::error(sig.error());
        auto in_memory = mini::verify(*pk, *sig, read_file(file), expected);
        auto from_file = mini::verify_file(*pk, *sig, file, expected);
        // The in-memory and file checks must give the same verdict; only the file result is
        // returned.
        EXPECT_EQ(in_memory.ok(), from_file.ok());
        return from_file;
    }
};

}  // namespace

TEST_F(Minisign, PublicKeyIsTheBase64OfTheKeyFile) {
    // The tool writes the key id in its comment line without leading zeros, so the file's
    // length varies from key to key (one in sixteen is shorter); only the built-in key has
    // a fixed length.
    auto pk = mini::parse_public_key(key.public_key());
    ASSERT_TRUE(pk);
    // The whole .pub file is encoded, its comment line included.
    EXPECT_EQ(key.public_key(), base64(read_file(home.root() / "keys" / "test.pub")));
}

TEST(MinisignKey, TheBuiltInKeyIsAMinisignPublicKeyFile) {
    EXPECT_EQ(corvane::endpoints::update_public_key.size(), 152u);
    // The built-in key has to parse like a key file the tool writes.
    EXPECT_TRUE(mini::parse_public_key(corvane::endpoints::update_public_key));
}

TEST_F(Minisign, PrehashedAndLegacySignaturesVerify) {
    EXPECT_TRUE(check(key.public_key(), key.sign(file, kComment)));
    // legacy=true passes -l, so the tool writes its legacy format instead of the default prehashed
    // one.
    EXPECT_TRUE(check(key.public_key(), key.sign(file, kComment, /*legacy=*/true)));
}

TEST_F(Minisign, AnotherKeyIsRefused) {
    SigningKey other(home.root() / "other");
    // A well-formed signature from a different key than the one given.
    auto s = check(key.public_key(), other.sign(file, kComment));
    EXPECT_FALSE(s);
}

TEST_F(Minisign, ATamperedFileIsRefused) {
    auto sig = key.sign(file, kComment);
    // One byte is added after signing. The legacy signature is then made over that edited file,
    // and the original content is written back.
    write_file(file, "new build!\n");
    EXPECT_FALSE(check(key.public_key(), sig));
    auto legacy = key.sign(file, kComment, true);
    write_file(file, "new build\n");
    EXPECT_FALSE(check(key.public_key(), legacy));
}

TEST_F(Minisign, ASignatureForAnotherReleaseIsRefused) {
    // A genuine old build's signature replayed under a newer version number.
    auto old = key.sign(file, "corvane-desktop 0.6.1 linux-x86_64");
    // The signature is genuine for this file; only its trusted comment names 0.6.1 where 0.7.0 is
    // expected.
    EXPECT_FALSE(check(key.public_key(), old));
    // A build for another platform.
    EXPECT_FALSE(check(key.public_key(), key.sign(file, "corvane-desktop 0.7.0 linux-aarch64")));
}

TEST_F(Minisign, AnEditedTrustedCommentIsRefused) {
    auto sig = key.sign(file, "corvane-desktop 0.6.1 linux-x86_64");
    // Decode, change the trusted comment line, encode again.
    std::string raw;
    {
        std::string b64 = sig;
        // Decoded bytes never take more room than the base64 text, so its length is enough space.
        raw.resize(b64.size());
        std::size_t len = 0;
        ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), b64.data(), b64.size(),
                                    nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
                  0);
        raw.resize(len);
    }
    // The decoded .minisig is text, so the version in the trusted comment can be found and swapped
    // while the signature lines stay as they were.
    auto at = raw.find("0.6.1");
    ASSERT_NE(at, std::string::npos);
    raw.replace(at, 5, "0.7.0");
    EXPECT_FALSE(check(key.public_key(), base64(raw)));
}

TEST_F(Minisign, MalformedInputIsRefused) {
    EXPECT_FALSE(mini::parse_public_key("not base64!"));
    // A key file that holds only its comment line must be refused.
    EXPECT_FALSE(mini::parse_public_key(base64("untrusted comment: x\n")));
    EXPECT_FALSE(mini::parse_signature(""));
    // A signature file whose key and signature lines are far too short must be refused.
    EXPECT_FALSE(mini::parse_signature(base64("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n")));
}
