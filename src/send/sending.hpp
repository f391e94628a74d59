#pragma once
// Sending small items to one of the user's other devices: typed text (a link when it is
// a single web address), the clipboard, and requests to ring or stop ringing. Each is
// one JSON request; each answers with one sentence, a success naming the device or the
// error text.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::send {

// The clipboard goes out cut to this many characters.
inline constexpr std::size_t kClipboardChars = 20'000;

// POST "/transfers" with `body`, 30 s for the whole request. The reply's JSON (null
// when it has none) or the error text.
runtime::Task<Result<nlohmann::json>> send_json(AppState& state, nlohmann::json body);

// The link body when the trimmed text is one web address without white space, else the
// text body; both carry the trimmed text.
nlohmann::json text_body(std::string_view text, const std::string& to);

// The command `send_text`.
runtime::Task<Result<std::string>> send_text(AppState& state, std::string to, std::string text);

// Sends the clipboard's text (the command `send_clipboard_to`, and the tray).
runtime::Task<Result<std::string>> send_clipboard(AppState& state, std::string to);

// Asks the device to ring, or to stop ringing (the command `ring_device`, and the tray).
runtime::Task<Result<std::string>> send_ring(AppState& state, std::string to, bool stop);

// The command `send_refresh`: loads the device list now; `changed` as load_devices.
runtime::Task<Status> send_refresh(AppState& state, std::function<void()> changed = {});

}  // namespace corvane::send
