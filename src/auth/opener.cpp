#include "auth/opener.hpp"

#include <gio/gio.h>

namespace corvane::auth {

Status open_in_browser(const std::string& url) {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return {};
    std::string text = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    return error(text);
}

}  // namespace corvane::auth
