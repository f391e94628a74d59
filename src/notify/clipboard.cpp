/*
 * Serves `copy_text` and `read_clipboard` through `with_clipboard`, which takes one process-wide
 * mutex. On first use it opens the X11 clipboard handle and keeps it, then runs the requested get
 * or set while still holding the lock. Every `desktop::ClipboardError`, whether from opening or
 * from the operation itself, becomes a sentence in the error result.
 */
#include "notify/clipboard.hpp"

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "platform/desktop/x11_clipboard.hpp"

namespace corvane::notify {
namespace {

std::string sentence(const desktop::ClipboardError& e) {
    using Kind = desktop::ClipboardError::Kind;
    switch (e.kind) {
        case Kind::no_text:
            return "The clipboard contents were not available in the requested format or the clipboard is empty.";
        case Kind::occupied:
            return "The native clipboard is not accessible due to being held by another party.";
        case Kind::conversion:
            return "The image or the text that was about the be transferred to/from the clipboard could not be "
                   "converted to the appropriate format.";
        case Kind::other:
            break;
    }
    // Only `Kind::other` carries its `detail` text into the message.
    return fmt::format("Unknown error while interacting with the clipboard: {}", e.detail);
}

std::mutex clipboard_lock;
// Never deleted: the selection is served until the program exits.
desktop::X11Clipboard* clipboard_handle = nullptr;

// Runs `use` on the handle under the lock, creating the handle first when needed.
template <class T, class Use>
Result<T> with_clipboard(Use use) {
    std::lock_guard lock(clipboard_lock);
    // A failed open leaves the handle null, so the next call tries to open it again.
    if (!clipboard_handle) {
        auto opened = desktop::X11Clipboard::open();
        if (auto* err = std::get_if<desktop::ClipboardError>(&opened)) return error(sentence(*err));
        // `release` hands ownership to the raw pointer, which is never freed.
        clipboard_handle = std::get<0>(opened).release();
    }
    auto result = use(*clipboard_handle);
    if (auto* err = std::get_if<desktop::ClipboardError>(&result)) return error(sentence(*err));
    return std::move(std::get<0>(result));
}

}  // namespace

Status copy_text(std::string_view text) {
    // The view is copied into a `std::string` for `set_text`.
    auto r = with_clipboard<std::monostate>([&](desktop::X11Clipboard& c) { return c.set_text(std::string(text)); });
    // The `monostate` success value is dropped; only the error message is passed on.
    if (!r) return error(r.error());
    return {};
}

Result<std::string> read_clipboard() {
    return with_clipboard<std::string>([](desktop::X11Clipboard& c) { return c.text(); });
}

}  // namespace corvane::notify
