#pragma once
// The one request routine of the automations engine. It takes the access token from
// the configuration, addresses the service under `api_url`, bounds the request to 30 s,
// renews the token once on 401 and hands back the reply's status, its body as JSON (null
// when empty or not JSON) and its Retry-After seconds, or a sentence for the user when
// no reply came ("Sign in first." while signed out). Callers decide what a status means.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automations/records.hpp"
#include "core/app_state.hpp"
#include "platform/net/http.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::automations {

struct Reply {
    std::uint16_t status = 0;
    nlohmann::json body;  // null when empty or not JSON
    std::optional<std::uint64_t> retry_after;

    bool ok() const { return net::success_status(status); }
};

// The body (when given) goes out as compact JSON with its keys in alphabetical order.
runtime::Task<Result<Reply>> call(std::shared_ptr<AppState> state, std::string method, std::string path,
                                  std::optional<nlohmann::json> body = std::nullopt);

}  // namespace corvane::automations
