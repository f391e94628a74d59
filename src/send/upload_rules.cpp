/*
 * Streams a byte range of an open file as a request body, in chunks of at most kChunk, reporting
 * progress after each chunk. It also reads the part size and the received offset from upload
 * replies, with fallbacks and bounds. Each FileBody keeps its own read count, so every body made
 * by file_body starts at its base.
 */
#include "send/upload_rules.hpp"

#include <algorithm>

namespace corvane::send {
namespace {

class FileBody final : public net::BodySource {
public:
    FileBody(std::shared_ptr<const fs::Fd> file, std::uint64_t base, std::uint64_t len, Progress progress)
        : file_(std::move(file)), base_(base), len_(len), progress_(std::move(progress)) {}

    Result<std::size_t> read(char* out, std::size_t max) override {
        // Returns 0 once the whole range has been read, which ends the body.
        if (read_ >= len_) return std::size_t{0};
        // For example, with 300 KiB left and a large buffer, the first read asks for 256 KiB and
        // the second for 44 KiB.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({len_ - read_, kChunk, max}));
        auto got = fs::read_at(file_->get(), out, want, base_ + read_);
        if (!got) return error("the file could not be read: " + got.error());
        // A zero-byte read before len means the file shrank, and failing here stops a short body
        // from being sent.
        if (*got == 0) return error("the file got shorter while it was being sent");
        read_ += *got;
        // Reports base plus the bytes read so far, which is an absolute offset in the file.
        if (progress_) progress_(base_ + read_);
        return *got;
    }

private:
    std::shared_ptr<const fs::Fd> file_;
    std::uint64_t base_;
    std::uint64_t len_;
    Progress progress_;
    std::uint64_t read_ = 0;
};

}  // namespace

std::unique_ptr<net::BodySource> file_body(std::shared_ptr<const fs::Fd> file, std::uint64_t base, std::uint64_t len,
                                           Progress progress) {
    return std::make_unique<FileBody>(std::move(file), base, len, std::move(progress));
}

std::uint64_t part_size_of(const json::Json& reply) {
    if (!reply.is_object()) return kDefaultPart;
    auto it = reply.find("part_size");
    if (it == reply.end()) return kDefaultPart;
    auto size = json::read<std::uint64_t>(*it);
    if (!size) return kDefaultPart;
    // For example, a part_size of 512 becomes 1 MiB, and 200 MiB becomes 90 MiB.
    return std::clamp(*size, kSmallestPart, kLargestPart);
}

std::optional<std::uint64_t> received_of(const json::Json& body, std::uint64_t size) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find("received");
    if (it == body.end()) return std::nullopt;
    auto received = json::read<std::uint64_t>(*it);
    // Rejects a value past the file's size, so the upload never resumes beyond its end. A value
    // equal to the size is accepted.
    if (!received || *received > size) return std::nullopt;
    return *received;
}

}  // namespace corvane::send
