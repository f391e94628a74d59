/*
 * Builds and posts the JSON requests that send items to another device. Each send_ command checks
 * its input, takes the device's name from state.sends before awaiting, and posts one body through
 * send_json. Success becomes a sentence naming the device; error text passes through unchanged.
 */
#include "send/sending.hpp"

#include <chrono>

#include <fmt/format.h>

#include "core/endpoints.hpp"
#include "notify/clipboard.hpp"
#include "platform/json/json.hpp"
#include "platform/text/text.hpp"
#include "send/devices.hpp"
#include "send/links.hpp"
#include "service/client.hpp"

namespace corvane::send {
namespace {

constexpr std::chrono::milliseconds kSendLimit{30'000};

// Walks the text one whole character at a time with first_chars; a character that trim reduces to
// nothing counts as white space, and an empty step ends the walk.
bool has_white_space(std::string_view text) {
    // Bytes of an invalid sequence are not white space; only whole characters are looked at.
    for (std::size_t i = 0; i < text.size();) {
        auto first = text::first_chars(text.substr(i), 1);
        if (first.empty()) break;
        if (text::trim(first).empty()) return true;
        i += first.size();
    }
    return false;
}

}  // namespace

runtime::Task<Result<nlohmann::json>> send_json(AppState& state, nlohmann::json body) {
    std::string payload = json::compact(body);
    // The payload is serialised once and captured by value; service::authed calls the builder with
    // a Config, so the URL comes from the configuration it is handed.
    service::BuildRequest make = [payload](const Config& c) {
        auto r = service::client().request("POST", service::url(c, endpoints::transfers));
        r.headers = {{"Content-Type", "application/json"}};
        r.body = payload;
        r.timeout = kSendLimit;
        return r;
    };
    auto reply = co_await service::authed(state, make);
    if (!reply) co_return error(reply.error());
    if (!reply->ok()) co_return error(service::error_of(*reply));
    auto parsed = json::parse(reply->body);
    // A successful reply whose body is not JSON is still a success, with a null value.
    co_return parsed ? std::move(*parsed) : nlohmann::json();
}

nlohmann::json text_body(std::string_view text, const std::string& to) {
    std::string trimmed(text::trim(text));
    // A lone web address becomes a link body carrying "url"; a trimmed text that web_link accepts
    // but that has white space inside stays a text body.
    if (web_link(trimmed) && !has_white_space(trimmed)) {
        return {{"kind", "link"}, {"to", nlohmann::json::array({to})}, {"url", trimmed}};
    }
    return {{"kind", "text"}, {"text", trimmed}, {"to", nlohmann::json::array({to})}};
}

runtime::Task<Result<std::string>> send_text(AppState& state, std::string to, std::string text) {
    if (text::trim(text).empty()) co_return error("Type something to send first.");
    std::string name = display_name(state.sends, to);
    auto sent = co_await send_json(state, text_body(text, to));
    if (!sent) co_return error(sent.error());
    co_return fmt::format("Sent to {}", name);
}

runtime::Task<Result<std::string>> send_clipboard(AppState& state, std::string to) {
    auto read = co_await runtime::blocking([] { return notify::read_clipboard(); });
    // A failed clipboard read counts as empty text, so it ends in the same error as an empty
    // clipboard.
    std::string text = read ? std::move(*read) : std::string();
    if (text::trim(text).empty()) co_return error("Your clipboard is empty (or isn't text).");
    std::string cut(text::first_chars(text, kClipboardChars));
    std::string name = display_name(state.sends, to);
    nlohmann::json body = {{"kind", "clipboard"}, {"text", cut}, {"to", nlohmann::json::array({to})}};
    auto sent = co_await send_json(state, std::move(body));
    if (!sent) co_return error(sent.error());
    co_return fmt::format("Sent your clipboard to {}", name);
}

runtime::Task<Result<std::string>> send_ring(AppState& state, std::string to, bool stop) {
    std::string name = ring_name(state.sends, to);
    nlohmann::json body = {{"kind", stop ? "ring_stop" : "ring"}, {"to", nlohmann::json::array({to})}};
    auto sent = co_await send_json(state, std::move(body));
    if (!sent) co_return error(sent.error());
    co_return stop ? fmt::format("Stopped ringing {}", name) : fmt::format("Ringing {}", name);
}

runtime::Task<Status> send_refresh(AppState& state, std::function<void()> changed) {
    auto loaded = co_await load_devices(state, std::chrono::seconds(60), std::move(changed));
    if (!loaded) co_return error(loaded.error());
    co_return Status{};
}

}  // namespace corvane::send
