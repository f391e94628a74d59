#pragma once
// The account: browser sign-in through a loopback callback, sign-out, renewing the
// access token after a 401, and the heartbeat.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "core/app_state.hpp"
#include "platform/net/http.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::auth {

// What a successful browser sign-in brings back; both non-empty.
struct Tokens {
    std::string access;
    std::string refresh;
};

// The query pairs of a request target ("/cb?a=1&b=2"): the text between the first "?"
// and the next one; pieces without "=" skipped; keys taken as they are; values decoded
// ("+" is a space, "%XX" a byte, any other "%" stays) and repaired to UTF-8. A repeated
// key keeps its last value.
std::map<std::string, std::string> parse_query(std::string_view target);

// Percent-encodes every byte outside the unreserved set (the program's one encoder).
std::string urlencode(std::string_view text);

// The computer's host name, repaired to UTF-8: the device name sent at sign-in.
std::string host_name();

// Opens an address in the user's browser, or says why it could not.
using Opener = std::function<Status(const std::string& url)>;

struct LoginTimes {
    std::chrono::steady_clock::duration deadline = std::chrono::seconds(300);
    std::chrono::steady_clock::duration read_timeout = std::chrono::seconds(10);
    Opener open_browser{};                       // empty: the desktop's default opener
    std::function<std::string()> device_name{};  // empty: host_name()
};

// The blocking exchange: listens on 127.0.0.1 (a port the system picks), opens the
// service's sign-in page in the browser and serves connections until one is a GET of
// "/cb" whose query carries both tokens, or the deadline passes. Other requests get a
// short 404 and the wait goes on; a "/cb" without both tokens ends the sign-in. Only
// connections made by processes of the user the program runs as are served; any other
// is closed at once, unread.
Result<Tokens> login(std::string_view api_url, const LoginTimes& options = {});

// The command `sign_in`: runs login on the blocking pool, stores the tokens, empties the
// feed cursor, saves, then wakes the feed, device-list and automations loops.
runtime::Task<Status> sign_in(AppState& state);
runtime::Task<Status> sign_in(AppState& state, LoginTimes options);

// The command `sign_out`: forgets the tokens and the feed cursor, wakes the three loops,
// then hands the state to the settings writer; the command answers with the save's result.
config::Saving sign_out(AppState& state);

// The one reaction to a 401: trades the caller's refresh token for a new access token,
// stores it while the same account is still stored, and returns the caller's
// configuration with the new token to retry with. Nothing on any failure.
runtime::Task<std::optional<Config>> refresh_access(AppState& state, Config config);

// The heartbeat: POST "/device/ping". The reply's status, or 0 without a reply.
runtime::Task<std::uint16_t> ping(Config config);

}  // namespace corvane::auth
