/*
 * Serves the embedded page over the program's own scheme and decides which addresses count as the
 * program's. register_scheme installs serve once on WebKit's default context and marks the scheme
 * secure. serve maps a request path to bytes through the context's asset lookup and answers with a
 * content type, a content security policy and a nosniff header. page_address, is_own_page and
 * decide_navigation share the origin constants; the development server's origin exists only in
 * debug builds.
 */
#include "platform/shell/scheme.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include "platform/desktop/glib.hpp"
#include "platform/desktop/opener.hpp"
#include "platform/log.hpp"
#include "platform/shell/internal.hpp"
#include "platform/text/text.hpp"

namespace corvane::shell {
namespace {

constexpr std::string_view kOrigin = "corvane://localhost";
#ifdef CORVANE_DEBUG_BUILD
constexpr std::string_view kDevOrigin = "http://127.0.0.1:1420";
#endif

// The origin part must end where the path, query or fragment starts, so that
// "corvane://localhost.evil" is not ours.
bool has_origin(std::string_view uri, std::string_view origin) {
    if (!text::starts_with_ignoring_case(uri, origin)) return false;
    if (uri.size() == origin.size()) return true;
    char next = uri[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

std::string_view extension_of(std::string_view path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, so "/a.b/c" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const Context* context = detail::context();
    std::string path = webkit_uri_scheme_request_get_path(request);
    // An empty or root path serves the index page.
    if (path.empty() || path == "/") path = "/index.html";
    std::optional<assets::Bytes> bytes;
    // Without a context or an asset lookup, every request fails as not found.
    if (context && context->assets) bytes = context->assets(path);
    if (!bytes) {
        const desktop::ErrorPtr err(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", path.c_str()));
        webkit_uri_scheme_request_finish_error(request, err.get());
        return;
    }
    // The table lives as long as the program: the stream borrows it.
    const desktop::Object<GInputStream> stream(
        g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()), nullptr));
    const desktop::Object<WebKitURISchemeResponse> owned_response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes->size())));
    WebKitURISchemeResponse* response = owned_response.get();
    const std::string type(mime_type(path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // Headers given this way replace the content type set above: repeat it among them.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

std::string page_address(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
#ifdef CORVANE_DEBUG_BUILD
    if (const char* dev = std::getenv("CORVANE_DEV_SERVER"); dev && *dev) {
        if (path.starts_with("index.html")) path.remove_prefix(10);
        return std::string(kDevOrigin) + "/" + std::string(path);
    }
#endif
    return std::string(kOrigin) + "/" + std::string(path);
}

bool is_own_page(std::string_view uri) {
#ifdef CORVANE_DEBUG_BUILD
    if (has_origin(uri, kDevOrigin)) return true;
#endif
    return has_origin(uri, kOrigin);
}

std::string_view mime_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"wasm", "application/wasm"},
    }};
    std::string_view ext = extension_of(path);
    // The lookup is case-sensitive: "PNG" falls back to application/octet-stream.
    for (auto& [e, type] : types) {
        if (e == ext) return type;
    }
    return "application/octet-stream";
}

Navigation decide_navigation(std::string_view uri, std::string_view initial) {
    // The address the window was opened at stays allowed even off the program's origin; an empty
    // initial matches nothing.
    if (is_own_page(uri) || (!initial.empty() && uri == initial)) return Navigation::allow;
    // Other addresses go to the system opener when it accepts them; otherwise they are refused.
    if (desktop::openable(uri)) return Navigation::open_in_browser;
    return Navigation::refuse;
}

namespace detail {

void register_scheme(const Context&) {
    // The function-local flag makes every later call return at once.
    static bool done = false;
    if (done) return;
    done = true;
    WebKitWebContext* web = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(web, std::string(kScheme).c_str(), serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    // Marking the scheme secure lets WebKit treat its pages as a secure context.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
}

}  // namespace detail
}  // namespace corvane::shell
