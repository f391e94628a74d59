#pragma once
// The presenter: turns the feed's notification events into desktop notifications, one
// event at a time in arrival order. "message" is shown (Markdown made plain, tags line,
// icon and picture downloaded over https, at most three buttons), "delete" closes the
// notification with that key and forgets the received item of that id; every other kind
// is ignored.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notify/records.hpp"
#include "notify/service.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::notify {

// The feed loop's hand-over to the presenter: unbounded, never blocks the sender.
class EventQueue {
public:
    // Queues the event; dropped once the queue is closed.
    void push(Event event);
    // No more events: next() gives nothing once the queued ones are taken.
    void close();
    // The next event, waiting for one; nothing when the queue is closed and empty.
    runtime::Task<std::optional<Event>> next();

private:
    std::mutex mutex_;
    std::deque<Event> events_;
    bool closed_ = false;
    runtime::Wake arrived_;
};

struct ImageTimes {
    std::size_t max_bytes = 5'242'880;
    std::chrono::milliseconds timeout{10'000};  // the whole download, redirects included
    int max_redirects = 10;
};

// Pictures older than this are deleted from the pictures folder when a new one is stored.
inline constexpr std::chrono::seconds picture_max_age{86'400};

// The notification key of a "message": its sequence id, else the text of its id, else
// the empty key (all keyless messages share one notification).
std::string message_key(const Event& event);
// The key a "delete" closes: its sequence id, else the text of its target; none means the
// event does nothing.
std::optional<std::string> delete_key(const Event& event);

// Title trimmed ("Corvane" when empty), emojis in front.
std::string title_of(const Event& event);
// Markdown made plain when asked for, else the message trimmed.
std::string body_of(const Event& event);
// "#tag #other": trimmed tags, empty ones dropped.
std::string tags_line(const std::vector<std::string>& tags);
// 3 when absent, else clamped to 1..5.
std::uint8_t priority_of(std::optional<std::int64_t> priority);
// The first three buttons of a known kind ("view", "http", "copy") with a label.
std::vector<Action> buttons_of(const std::vector<Action>& actions);

// The notification of a "message" without its images.
Cmd::Show show_of(const Event& event);

// The extension of an image recognised by its first bytes: png, jpg, gif, webp, bmp.
std::optional<std::string> image_ext(std::string_view bytes);

// "{ms in lower-case hex}-{size}.{ext}".
std::string picture_name(std::int64_t unix_ms, std::size_t size, std::string_view ext);

// Deletes files older than picture_max_age (never "corvane.png"); failures are ignored.
void prune_pictures(const std::filesystem::path& folder);

// Downloads an image over https (redirects too) into the pictures folder, pruning it
// first; the stored file's path, or nothing on any failure (not an https address, no
// reply, a refusal, too big, not an image, not writable).
runtime::Task<std::optional<std::string>> download_image(std::string url, ImageTimes limits = {});

// The full notification of a "message": show_of plus the icon, then the picture.
runtime::Task<Cmd::Show> prepare(Event event, ImageTimes limits = {});

// The presenter task: takes events until the queue is closed and empty. A "delete"
// also calls `forget` with the key it closed.
runtime::Task<void> present(std::shared_ptr<EventQueue> events, std::function<void(const std::string&)> forget);

}  // namespace corvane::notify
