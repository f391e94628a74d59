#include "service/client.hpp"

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "core/endpoints.hpp"
#include "platform/json/json.hpp"
#include "platform/text/text.hpp"

namespace corvane::service {
namespace {

// A request with a body is never sent on to another address: libcurl would repeat a
// POST answered 301, 302 or 303 as a GET without its body, and the GET's 2xx would read
// as if what we sent had been taken. The redirect itself is the reply.
void keep_at_its_address(net::Request& r) {
    if (!r.body.empty() || r.stream) r.follow_redirects = false;
}

}  // namespace

net::Request Client::request(std::string method, std::string url) const {
    net::Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.connect_timeout = connect_timeout;
    return r;
}

runtime::Task<net::Outcome> Client::fetch(net::Request request) const {
    if (!request.connect_timeout) request.connect_timeout = connect_timeout;
    keep_at_its_address(request);
    co_return co_await net::fetch(std::move(request));
}

const Client& client() {
    static const Client shared;
    return shared;
}

std::string url(const Config& config, std::string_view path) { return endpoints::url(config.api_url, path); }

std::string percent(std::string_view text) { return text::percent_encode(text); }

runtime::Task<Result<net::Response>> authed(AppState& state, BuildRequest build) {
    Config config = state.config.copy();
    if (config.access_token.empty()) co_return error("Sign in first.");
    // Every request goes out with the shared client's settings, whoever built it.
    auto from = [&build](const Config& c) {
        net::Request r = build(c);
        if (!r.connect_timeout) r.connect_timeout = client().connect_timeout;
        keep_at_its_address(r);
        r.headers.push_back(net::bearer(c.access_token));
        return r;
    };
    auto first = from(config);
    auto out = co_await net::fetch(std::move(first));
    if (out.ok() && out.response().status == 401) {
        if (auto renewed = co_await auth::refresh_access(state, config)) {
            auto again = from(*renewed);
            out = co_await net::fetch(std::move(again));
        }
    }
    if (!out.ok()) co_return error(net_error(out.failure()));
    co_return std::move(out.response());
}

std::string net_error(const net::Failure& failure) {
    if (failure.kind == net::Failure::Kind::timeout) return "Corvane took too long to answer. Try again.";
    return "Couldn't reach Corvane. Check your connection and try again.";
}

std::string error_of(const net::Response& reply) {
    if (auto body = json::parse(reply.body); body && body->is_object()) {
        auto it = body->find("error");
        if (it != body->end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
            return it->get<std::string>();
        }
    }
    switch (reply.status) {
        case 401:
            return "Sign in to Corvane again.";
        case 413:
            return "That file is too big.";
        case 429:
            return "That's a lot of sending. Wait a minute and try again.";
        default:
            return fmt::format("Something went wrong (error {}). Try again.", reply.status);
    }
}

}  // namespace corvane::service
