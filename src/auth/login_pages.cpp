#include "auth/login_pages.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/endpoints.hpp"

namespace corvane::auth {
namespace {

constexpr std::string_view kStyle =
    "font-family:system-ui,sans-serif;background:#131118;color:#f4f1f9;display:grid;"
    "place-content:center;height:100vh;margin:0;text-align:center";

std::string page(std::string_view heading, std::string_view line) {
    return fmt::format("<!doctype html><html><body style=\"{}\"><div><h2>{}</h2><p>{}</p></div></body></html>", kStyle,
                       heading, line);
}

std::string reply(std::string_view status, std::string_view body) {
    return fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: "
        "close\r\n\r\n{}",
        status, body.size(), body);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

CallbackRequest read_request(std::string_view received) {
    auto line = received.substr(0, received.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < line.size() && pieces.size() < 2) {
        while (i < line.size() && is_blank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) pieces.push_back(line.substr(start, i - start));
    }
    CallbackRequest r;
    if (pieces.size() > 0) r.method = pieces[0];
    if (pieces.size() > 1) r.target = pieces[1];
    auto path = std::string_view(r.target).substr(0, r.target.find('?'));
    r.is_callback = r.method == "GET" && path == endpoints::sign_in_callback_path;
    return r;
}

std::string_view success_page() {
    static const std::string p = page("Signed in to Corvane", "You can close this window.");
    return p;
}

std::string success_reply() { return reply("200 OK", success_page()); }

std::string failure_reply() {
    return reply("400 Bad Request", page("Sign-in did not complete",
                                         "Corvane did not receive your account. Close this "
                                         "window and sign in again from Corvane."));
}

std::string_view not_found_reply() {
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace corvane::auth
