/*
 * Runs the presenter. The feed loop pushes events into EventQueue, and present takes them one at a
 * time. A "message" becomes a Show command (text from show_of, then the icon and picture
 * downloaded), and a "delete" becomes a Close plus a call to forget. A download goes through
 * fetch_image, is checked by its leading bytes for an image type, and is written on a blocking
 * call after old pictures are pruned. The queue pairs a mutex-guarded deque with a Wake, so next
 * can suspend until push or close fires it.
 */
#include "notify/present.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "notify/app_icon.hpp"
#include "notify/markdown.hpp"
#include "notify/private_files.hpp"
#include "platform/log.hpp"
#include "platform/net/http.hpp"
#include "platform/text/text.hpp"
#include "platform/wallclock.hpp"

namespace corvane::notify {
namespace {

constexpr std::size_t max_buttons = 3;

bool starts_with_https(std::string_view url) { return url.starts_with("https://"); }

// GETs the image body; the address and every redirect must be https.
runtime::Task<std::optional<std::string>> fetch_image(std::string url, const ImageTimes& limits) {
    net::Request request;
    request.url = std::move(url);
    request.timeout = limits.timeout;
    request.max_redirects = limits.max_redirects;
    // https_only makes the fetch refuse redirects to any other scheme; download_image has already
    // checked the first address.
    request.https_only = true;
    request.max_body = limits.max_bytes;
    auto outcome = co_await net::fetch(std::move(request));
    // No response at all and a non-success status both give nothing, so callers see a single
    // failure case.
    if (!outcome) co_return std::nullopt;
    auto& response = outcome.response();
    if (!response.ok()) co_return std::nullopt;
    co_return std::move(response.body);
}

}  // namespace

void EventQueue::push(Event event) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock, so no event is queued once close has taken effect.
        if (closed_) return;
        events_.push_back(std::move(event));
    }
    // Fired after the lock is released, so the woken next can take the mutex at once.
    arrived_.fire();
}

void EventQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // Wakes a waiting next so it can see closed_ and finish.
    arrived_.fire();
}

runtime::Task<std::optional<Event>> EventQueue::next() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!events_.empty()) {
                Event event = std::move(events_.front());
                events_.pop_front();
                co_return event;
            }
            // Queued events are all handed out before the close is reported.
            if (closed_) co_return std::nullopt;
        }
        // The wait happens outside the lock so push can add an event meanwhile; the loop checks
        // again after each wake.
        co_await arrived_.wait();
    }
}

std::string message_key(const Event& event) {
    if (!event.sequence_id.empty()) return event.sequence_id;
    return id_string(event.id).value_or("");
}

std::optional<std::string> delete_key(const Event& event) {
    if (!event.sequence_id.empty()) return event.sequence_id;
    return id_string(event.target);
}

std::string title_of(const Event& event) {
    std::string title(text::trim(event.title));
    if (title.empty()) title = "Corvane";
    if (event.emojis.empty()) return title;
    std::string out;
    // Emojis are joined with no separator, then one space comes before the title: {"a","b"} and
    // "T" give "ab T".
    for (const auto& emoji : event.emojis) out += emoji;
    out += ' ';
    out += title;
    return out;
}

std::string body_of(const Event& event) {
    if (event.markdown) return plain_text(event.message);
    return std::string(text::trim(event.message));
}

std::string tags_line(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& tag : tags) {
        auto trimmed = text::trim(tag);
        if (trimmed.empty()) continue;
        if (!out.empty()) out += ' ';
        out += '#';
        out += trimmed;
    }
    return out;
}

std::uint8_t priority_of(std::optional<std::int64_t> priority) {
    if (!priority) return 3;
    // Clamping happens before narrowing, so 0 becomes 1 and 99 becomes 5 rather than wrapping.
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(*priority, 1, 5));
}

std::vector<Action> buttons_of(const std::vector<Action>& actions) {
    std::vector<Action> kept;
    for (const auto& action : actions) {
        // The cap counts kept buttons only, so skipped unknown or unlabelled actions don't use up
        // a slot.
        if (kept.size() == max_buttons) break;
        bool known = action.action == "view" || action.action == "http" || action.action == "copy";
        if (known && !text::trim(action.label).empty()) kept.push_back(action);
    }
    return kept;
}

Cmd::Show show_of(const Event& event) {
    Cmd::Show show;
    show.key = message_key(event);
    show.title = title_of(event);
    show.body = body_of(event);
    show.tags = tags_line(event.tags);
    // An empty click leaves target.click unset instead of storing an empty link.
    if (!event.click.empty()) show.target.click = event.click;
    show.target.actions = buttons_of(event.actions);
    show.priority = priority_of(event.priority);
    return show;
}

std::optional<std::string> image_ext(std::string_view b) {
    auto starts = [&](std::string_view magic) { return b.starts_with(magic); };
    if (b.size() >= 4 && starts("\x89PNG")) return "png";
    if (b.size() >= 3 && starts("\xFF\xD8\xFF")) return "jpg";
    if (b.size() >= 4 && starts("GIF8")) return "gif";
    // WebP needs both the container tag at the start and its type tag at offset 8.
    if (b.size() >= 13 && starts("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
    if (b.size() >= 2 && starts("BM")) return "bmp";
    return std::nullopt;
}

std::string picture_name(std::int64_t unix_ms, std::size_t size, std::string_view ext) {
    // Negative times become 0. For example, 255 ms with 1024 bytes of png gives "ff-1024.png".
    return fmt::format("{:x}-{}.{}", std::max<std::int64_t>(unix_ms, 0), size, ext);
}

void prune_pictures(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const auto& entry = *it;
        // The app icon shares this folder and is kept however old it is.
        if (entry.path().filename() == app_icon_file) continue;
        std::error_code meta;
        auto modified = entry.last_write_time(meta);
        // Files whose time can't be read, or whose time lies in the future, are left alone.
        if (meta || modified > now) continue;
        // A removal error only lands in meta, and the walk goes on.
        if (now - modified > picture_max_age) fs::remove(entry.path(), meta);
    }
}

runtime::Task<std::optional<std::string>> download_image(std::string url, ImageTimes limits) {
    if (!starts_with_https(url)) co_return std::nullopt;
    auto body = co_await fetch_image(std::move(url), limits);
    if (!body) co_return std::nullopt;
    auto ext = image_ext(*body);
    if (!ext) co_return std::nullopt;
    // Holding the bytes in a shared_ptr means every copy of the lambda shares one buffer.
    auto bytes = std::make_shared<const std::string>(std::move(*body));
    auto store = [bytes, extension = *ext]() -> std::optional<std::string> {
        auto folder = pictures_folder();
        if (!folder) return std::nullopt;
        // Pruning runs only just before a store, so old pictures go only when a new one arrives.
        prune_pictures(*folder);
        auto path = write_private_file(picture_name(wallclock::unix_ms(), bytes->size(), extension), *bytes);
        if (!path) return std::nullopt;
        return path->string();
    };
    // The folder and file work is handed to runtime::blocking, and its result is awaited.
    co_return co_await runtime::blocking(store);
}

runtime::Task<Cmd::Show> prepare(Event event, ImageTimes limits) {
    Cmd::Show show = show_of(event);
    // A failed icon download leaves show.icon empty, and the notification goes out without an
    // icon.
    if (!event.icon.empty()) show.icon = co_await download_image(event.icon, limits);
    if (event.attach && event.attach->image && !event.attach->url.empty()) {
        show.picture = co_await download_image(event.attach->url, limits);
    }
    co_return show;
}

namespace {

runtime::Task<void> present_one(Event event, const std::function<void(const std::string&)>& forget) {
    if (event.event == "delete") {
        if (auto key = delete_key(event)) {
            queue(Cmd::Close{*key});
            // forget is called only when set, and with the same key the Close used.
            if (forget) forget(*key);
        }
    } else if (event.event == "message") {
        // Any other event kind falls through and does nothing.
        queue(co_await prepare(std::move(event)));
    }
}

}  // namespace

runtime::Task<void> present(std::shared_ptr<EventQueue> events, std::function<void(const std::string&)> forget) {
    for (;;) {
        auto event = co_await events->next();
        if (!event) co_return;
        try {
            co_await present_one(std::move(*event), forget);
        } catch (const std::exception& e) {
            log::error("notifications", "couldn't present one: {}", e.what());
        }
    }
}

}  // namespace corvane::notify
