#pragma once
// The pieces of an upload apart from its requests: the streamed file body of one request,
// the part size the service asks for, and where an out-of-step reply says to go on.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/fs/files.hpp"
#include "platform/json/json.hpp"
#include "platform/net/http.hpp"

namespace corvane::send {

// Files up to this size go in one request; larger ones in parts.
inline constexpr std::uint64_t kSingleRequestLimit = 94371840;  // 90 MiB
inline constexpr std::uint64_t kSmallestPart = 1048576;
inline constexpr std::uint64_t kLargestPart = 94371840;
inline constexpr std::uint64_t kDefaultPart = 33554432;
// The most one read from the file delivers into a request body.
inline constexpr std::size_t kChunk = 262144;
// Failed part requests retried in a row, and out-of-step replies absorbed in a row.
inline constexpr unsigned kTransportRetries = 3;
inline constexpr unsigned kOutOfStepReplies = 5;

// The times of an upload; tests shorten them.
struct UploadTimes {
    std::chrono::milliseconds retry_unit{2'000};  // the wait before transport retry n is n times this
    // Uploads have no time-out of their own: a request that moves no byte for this long
    // (a black-holed connection) fails, and a part is then retried.
    std::chrono::seconds stall_window{60};
};

// Called with the file offset reached after each chunk.
using Progress = std::function<void(std::uint64_t done)>;

// One request body: `len` bytes of the open file from `base`, at most kChunk per read.
// A read error, or a file that ends before `len` bytes (it shrank), fails the stream, so
// the request is abandoned rather than sent short. Every new stream starts again at
// `base`, so a request sent again sends its whole range again.
std::unique_ptr<net::BodySource> file_body(std::shared_ptr<const fs::Fd> file, std::uint64_t base, std::uint64_t len,
                                           Progress progress);

// The part size of a create reply: "part_size" clamped to 1 MiB .. 90 MiB when it is a
// non-negative integer, else 32 MiB.
std::uint64_t part_size_of(const json::Json& reply);

// Where a 409 reply says the service stands: its "received" when that is a non-negative
// integer no larger than the file; none otherwise (the body is null when unreadable).
std::optional<std::uint64_t> received_of(const json::Json& body, std::uint64_t size);

}  // namespace corvane::send
