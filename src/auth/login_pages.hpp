#pragma once
// What the sign-in listener reads from a browser and what it sends back.
#include <string>
#include <string_view>

namespace corvane::auth {

struct CallbackRequest {
    std::string method;
    std::string target;
    bool is_callback = false;  // a GET of "/cb", with or without a query
};

// Judges a request by its first line (up to the first line feed, a carriage return before
// it dropped): method and target are its first two blank-separated pieces.
CallbackRequest read_request(std::string_view received);

// The page a successful sign-in shows (262 bytes) and the whole reply that carries it.
std::string_view success_page();
std::string success_reply();
// The reply to a callback without both tokens: a page saying the sign-in did not complete.
std::string failure_reply();
// The reply to anything that is not the callback.
std::string_view not_found_reply();

}  // namespace corvane::auth
