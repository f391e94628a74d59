#pragma once
// The decisions of a download, apart from the requests: how a reply's status and
// Content-Range are judged against the bytes already written, when a body carries more
// than the file may hold, and when an ended body is the whole file.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::receive {

// The largest file received; exactly 2 GiB is allowed.
inline constexpr std::uint64_t kLargestFile = 2147483648;
// Larger announced files get a "Receiving" notification.
inline constexpr std::uint64_t kReceivingNoteAbove = 2097152;
// Requests of one download, whatever mixture of failures.
inline constexpr unsigned kDownloadRequests = 4;

// The times of one download; tests shorten them.
struct DownloadTimes {
    std::chrono::milliseconds request_timeout{1'800'000};  // one request, body included
    std::chrono::milliseconds whole{1'800'000};            // the whole download, tested at every chunk
    std::chrono::milliseconds retry_unit{2'000};           // the wait before request n+1 is n times this
};

// How a download failed: the sentence people read and whether "Retry" can help.
struct Failed {
    std::string message;
    bool retry = false;
    bool operator==(const Failed&) const = default;
};

// "bytes first-last/total", total "*" when unknown.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
    bool operator==(const ContentRange&) const = default;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

// What a reply's head asks for.
enum class Verdict {
    stream,      // append its body to the part file
    broke_off,   // the reply does not continue where the part file ends
    deleted,     // 404
    expired,     // 410
    error_text,  // any other status: the failure text comes from the reply itself
};
// `written` bytes are in the part file; a ranged request was sent when it is above 0. A
// 206 must continue exactly there and name the announced total, if one was announced.
Verdict judge(long status, std::uint64_t written, const std::optional<std::string>& content_range,
              std::optional<std::uint64_t> announced);

// The failure of a verdict other than stream and error_text.
Failed failure_of(Verdict verdict);

// More bytes than announced, or than any file may have.
bool overflows(std::uint64_t written, std::optional<std::uint64_t> announced);

// A body that ended is the whole file when it did not break and holds all that was
// announced (anything counts when nothing was).
bool complete(bool broken, std::uint64_t written, std::optional<std::uint64_t> announced);

// "It couldn't be saved ({})." and "The folder {} can't be used ({})."
std::string not_saved(std::string_view error);
std::string folder_unusable(std::string_view folder, std::string_view error);

}  // namespace corvane::receive

// The texts of a download's failures.
namespace corvane::receive::texts {
inline constexpr const char* kTooBig = "It's too big.";
inline constexpr const char* kBrokeOff = "The download broke off. Try again.";
inline constexpr const char* kDeleted = "It was deleted.";
inline constexpr const char* kExpired = "It has expired: files are only kept for a while.";
inline constexpr const char* kTooLong = "It took too long.";
inline constexpr const char* kNotAnnounced = "It wasn't the file that was announced.";
inline constexpr const char* kKeptBreaking = "The download kept breaking off. Try again.";
}  // namespace corvane::receive::texts
