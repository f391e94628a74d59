#pragma once
// How every subsystem talks to the service: the shared client's settings, service
// addresses, the one authorised request routine with its single refresh on a 401, and
// the sentences the user reads when a request fails.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/settings.hpp"
#include "platform/net/http.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::service {

// The process-wide HTTP client as the program uses it for the service: a 15 s connect
// time-out, no overall time-out (a request may set its own) and no user agent. A request
// with a body does not follow redirects: a 3xx is its reply.
struct Client {
    std::chrono::milliseconds connect_timeout{15'000};

    // A request with the client's settings.
    net::Request request(std::string method, std::string url) const;
    // Sends it; a request without a connect time-out of its own gets the client's.
    runtime::Task<net::Outcome> fetch(net::Request request) const;
};
const Client& client();

// The service address of `path` ("/transfers"): `api_url` without its trailing "/"
// characters, then the path.
std::string url(const Config& config, std::string_view path);

// Percent-encodes ids and file names placed in addresses and headers.
std::string percent(std::string_view text);

// Builds one request from a configuration copy, without the "Authorization" header
// (authed adds it from that copy's access token). Usually
//     [](const Config& c) { return service::client().request("GET", service::url(c, path)); }
using BuildRequest = std::function<net::Request(const Config& config)>;

// The request routine: copies the configuration, fails with "Sign in first." when there
// is no access token (nothing is sent), sends the request with the shared client's
// settings and the bearer token, and on a 401 renews the token once and sends the request
// again, built from the renewed copy (that second reply is final, whatever its status).
// The reply, any status, or the sentence for a transport failure. A `build` lambda that
// captures by value must be named before the co_await (see runtime.hpp).
runtime::Task<Result<net::Response>> authed(AppState& state, BuildRequest build);

// The sentence for a request that got no reply.
std::string net_error(const net::Failure& failure);

// The sentence for a reply outside 200..299: the body's "error" string when it is a
// non-empty one, else a sentence for the status.
std::string error_of(const net::Response& reply);

}  // namespace corvane::service
