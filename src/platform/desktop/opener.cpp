#include "platform/desktop/opener.hpp"

#include <gio/gio.h>

#include <string>

namespace corvane::desktop {
namespace {

std::string as_uri(std::string_view target) {
    std::string text(target);
    if (!text.starts_with("/")) return text;
    gchar* uri = g_filename_to_uri(text.c_str(), nullptr, nullptr);
    if (!uri) return text;
    std::string result = uri;
    g_free(uri);
    return result;
}

Status take_error(GError* err) {
    std::string text = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    return error(std::move(text));
}

}  // namespace

Status open(std::string_view target) {
    std::string uri = as_uri(target);
    GError* err = nullptr;
    if (gchar* tool = g_find_program_in_path("xdg-open")) {
        gchar* argv[] = {tool, uri.data(), nullptr};
        // Without DO_NOT_REAP_CHILD GLib forks through an intermediate child, so the
        // opener is never left as a zombie and nothing waits for it.
        gboolean ok =
            g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, &err);
        g_free(tool);
        return ok ? Status{} : take_error(err);
    }
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return take_error(err);
    return {};
}

}  // namespace corvane::desktop
