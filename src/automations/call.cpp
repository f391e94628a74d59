/*
 * Sends one authenticated request to the service and turns the response into a Reply. The body is
 * serialized once. service::authed builds each request through a callback from the current
 * configuration and returns the error sentence when no response came. The status, the parsed body
 * and the Retry-After header are then copied out.
 */
#include "automations/call.hpp"

#include <fmt/format.h>

#include <charconv>

#include "platform/json/json.hpp"
#include "service/client.hpp"

namespace corvane::automations {
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

nlohmann::json body_of(const std::string& text) {
    auto parsed = json::parse(text);
    // An empty or unparseable body becomes JSON null.
    return parsed ? std::move(*parsed) : nlohmann::json();
}

}  // namespace

runtime::Task<Result<Reply>> call(std::shared_ptr<AppState> state, std::string method, std::string path,
                                  std::optional<nlohmann::json> body) {
    // Serialized once, outside the builder, so every request it builds sends the same text.
    const std::string text = body ? json::compact(*body) : std::string();
    service::BuildRequest make = [&](const Config& c) {
        net::Request request = service::client().request(method, service::url(c, path));
        request.timeout = kTimeout;
        if (body) {
            request.body = text;
            request.headers.emplace_back("Content-Type", "application/json");
        }
        return request;
    };
    // "Sign in first." without a token, one renewal on a 401, the transfers' sentences
    // for a request that got no reply.
    auto sent = co_await service::authed(*state, make);
    if (!sent) co_return error(sent.error());
    auto& response = *sent;
    Reply reply;
    // The status is narrowed to 16 bits.
    reply.status = static_cast<std::uint16_t>(response.status);
    reply.body = body_of(response.body);
    // Without the header, retry_after stays unset.
    if (auto header = response.header("Retry-After")) reply.retry_after = retry_after_seconds(*header);
    co_return reply;
}

}  // namespace corvane::automations
