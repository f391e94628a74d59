// Renewing the access token after a 401, and the heartbeat.
#include "auth/auth.hpp"
#include "core/endpoints.hpp"
#include "platform/json/json.hpp"

namespace corvane::auth {
namespace {

// The new access token of a refresh reply: "access_token" when it is a JSON string.
std::optional<std::string> token_of(const net::Outcome& out) {
    if (!out.ok()) return std::nullopt;
    const auto& r = out.response();
    if (!r.ok()) return std::nullopt;
    auto body = json::parse(r.body);
    if (!body || !body->is_object()) return std::nullopt;
    auto it = body->find("access_token");
    if (it == body->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

runtime::Task<std::optional<Config>> refresh_access(AppState& state, Config caller) {
    if (caller.refresh_token.empty()) co_return std::nullopt;
    // No time-out of its own: the client's stall guard ends a request that stops moving.
    net::Request request;
    request.method = "POST";
    request.url = endpoints::url(caller.api_url, endpoints::device_refresh);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = json::compact(json::Json{{"refresh_token", caller.refresh_token}});
    auto reply = co_await net::fetch(std::move(request));
    auto token = token_of(reply);
    if (!token) co_return std::nullopt;
    bool same_account = false;
    // A failed save is only noted: the new token works in memory all the same.
    (void)config::update(state, [&](Config& stored) {
        // Signed out or in again meanwhile: the token belongs to an account no longer here.
        same_account = stored.refresh_token == caller.refresh_token;
        if (same_account) stored.access_token = *token;
        return same_account;
    });
    if (!same_account) co_return std::nullopt;
    caller.access_token = std::move(*token);
    co_return caller;
}

runtime::Task<std::uint16_t> ping(Config config) {
    net::Request request;
    request.method = "POST";
    request.url = endpoints::url(config.api_url, endpoints::device_ping);
    request.headers = {net::bearer(config.access_token)};
    auto out = co_await net::fetch(std::move(request));
    co_return out.ok() ? static_cast<std::uint16_t>(out.response().status) : 0;
}

}  // namespace corvane::auth
