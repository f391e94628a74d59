#pragma once
// A throw-away minisign key pair made with the minisign tool, for signing test builds.
#include <filesystem>
#include <string>

namespace corvane::test {

class SigningKey {
public:
    explicit SigningKey(const std::filesystem::path& dir);

    // The base64 text of the public-key file, as the program carries its key.
    std::string public_key() const;
    // The base64 text of the ".minisig" file for `file` with that trusted comment.
    std::string sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy = false) const;

private:
    std::filesystem::path pub_, sec_;
};

std::string base64(const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace corvane::test
