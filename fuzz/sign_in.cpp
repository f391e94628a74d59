// The sign-in callback: the request head and its query. Percent-encoding round-trips:
// any bytes, encoded and decoded again, come back (repaired to UTF-8).
#include "auth/auth.hpp"
#include "auth/login_pages.hpp"
#include "check.hpp"
#include "platform/text/text.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    const auto request = auth::read_request(input);
    if (request.is_callback) fuzz::check(request.method == "GET", "only a GET is the callback");
    for (const auto& [key, value] : auth::parse_query(request.target)) {
        fuzz::check(text::is_utf8(value), "values are UTF-8");
    }
    (void)auth::parse_query(input);

    const std::string encoded = auth::urlencode(input);
    fuzz::check(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") ==
                    std::string::npos,
                "only unreserved bytes and escapes");
    const auto decoded = auth::parse_query("/cb?v=" + encoded);
    fuzz::check(decoded.count("v") == 1 && decoded.at("v") == text::utf8_lossy(input), "percent-encoding round-trips");
    return 0;
}
