#pragma once
// The program's own URI scheme, serving the embedded page.
#include <string>
#include <string_view>

namespace corvane::shell {

inline constexpr std::string_view kScheme = "corvane";
inline constexpr std::string_view kContentSecurityPolicy = "default-src 'self'; img-src 'self' https: data:";

// The address of a page file on the program's scheme: "index.html#ask=4" gives
// "corvane://localhost/index.html#ask=4". In debug builds with CORVANE_DEV_SERVER set,
// the development server's address instead.
std::string page_address(std::string_view path);

// True for addresses on the program's scheme (and, in debug builds only, the
// development server on 127.0.0.1:1420).
bool is_own_page(std::string_view uri);

// The MIME type served for a path, by its extension.
std::string_view mime_type(std::string_view path);

// Where a navigation may go.
enum class Navigation { allow, open_in_browser, refuse };
// `initial` is the address the program itself opened the window at.
Navigation decide_navigation(std::string_view uri, std::string_view initial);

}  // namespace corvane::shell
