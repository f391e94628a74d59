/*
 * Runs the minisign command-line tool through the shell to make key pairs and signatures, reading
 * the results back from the files the tool writes. Also provides the base64 and whole-file helpers
 * that the updater tests share.
 */
#include "signing.hpp"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

namespace corvane::test {
namespace {

void run(const std::string& command) {
    // The tool's output is thrown away; any non-zero status, a missing tool included, throws with
    // the command text.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

SigningKey::SigningKey(const std::filesystem::path& dir) : pub_(dir / "test.pub"), sec_(dir / "test.key") {
    std::filesystem::create_directories(dir);
    // -W makes the secret key without a password so that signing needs no input; -f overwrites a
    // key already in dir.
    run(fmt::format("minisign -G -f -W -p '{}' -s '{}'", pub_.string(), sec_.string()));
}

std::string SigningKey::public_key() const { return base64(read_file(pub_)); }

std::string SigningKey::sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy) const {
    // The signature is written to a file beside the signed one and removed once it has been read.
    auto sig = file.string() + ".minisig";
    // Paths and the comment are put inside single quotes for the shell, so none of them may
    // contain a quote.
    run(fmt::format("minisign -S {} -s '{}' -m '{}' -x '{}' -t '{}'", legacy ? "-l" : "", sec_.string(), file.string(),
                    sig, trusted_comment));
    auto text = read_file(sig);
    std::filesystem::remove(sig);
    return base64(text);
}

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // sodium_base64_ENCODED_LEN counts the trailing zero; dropping it leaves only the base64
    // characters.
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

std::string read_file(const std::filesystem::path& path) {
    // If the file cannot be opened, nothing is streamed and the result is an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace corvane::test
