#include "platform/desktop/opener.hpp"

#include <gio/gio.h>

#include <string>

#include "platform/desktop/spawn.hpp"
#include "platform/desktop/tools.hpp"
#include "platform/text/text.hpp"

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
    if (has("xdg-open")) {
        Command command;
        command.argv = {"xdg-open", uri};
        command.err = Stream::Inherit;
        return start_detached(command);
    }
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return take_error(err);
    return {};
}

bool openable(std::string_view url) {
    return text::starts_with_ignoring_case(url, "https://") || text::starts_with_ignoring_case(url, "http://") ||
           text::starts_with_ignoring_case(url, "mailto:");
}

}  // namespace corvane::desktop
