#include "auth/auth.hpp"
#include "platform/text/text.hpp"

namespace corvane::auth {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode_value(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < v.size() && hex_value(v[i + 1]) >= 0 && hex_value(v[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(v[i + 1]) * 16 + hex_value(v[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return text::utf8_lossy(out);
}

}  // namespace

std::map<std::string, std::string> parse_query(std::string_view target) {
    std::map<std::string, std::string> pairs;
    auto q = target.find('?');
    if (q == std::string_view::npos) return pairs;
    auto query = target.substr(q + 1);
    query = query.substr(0, query.find('?'));
    while (true) {
        auto amp = query.find('&');
        auto piece = query.substr(0, amp);
        if (auto eq = piece.find('='); eq != std::string_view::npos) {
            pairs[std::string(piece.substr(0, eq))] = decode_value(piece.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return pairs;
}

std::string urlencode(std::string_view text) { return text::percent_encode(text); }

}  // namespace corvane::auth
