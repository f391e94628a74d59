/*
 * Hands links and files to the desktop's opener: xdg-open as a child process when it is on PATH,
 * otherwise GIO's default handler for the URI. Absolute paths become file URIs first; everything
 * else is passed on unchanged.
 */
#include "platform/desktop/opener.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <string>
#include <thread>

#include "platform/desktop/glib.hpp"
#include "platform/desktop/spawn.hpp"
#include "platform/desktop/tools.hpp"
#include "platform/text/text.hpp"

namespace corvane::desktop {
namespace {

std::string as_uri(std::string_view target) {
    std::string text(target);
    if (!text.starts_with("/")) return text;
    const String uri(g_filename_to_uri(text.c_str(), nullptr, nullptr));
    if (!uri) return text;
    return uri.get();
}

Status take_error(GError* err) { return error(take_message(err)); }

}  // namespace

Status open(std::string_view target) {
    std::string uri = as_uri(target);
    GError* err = nullptr;
    if (has("xdg-open")) {
        Command command;
        command.argv = {"xdg-open", uri};
        command.err = Stream::Inherit;
        // Only a failure to start is reported; the child's exit status is not looked at here.
        return start_detached(command);
    }
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return take_error(err);
    return {};
}

Status open_and_wait(std::string_view target, const OpenTimes& times) {
    if (!has("xdg-open")) return open(target);  // GIO reports its failure at once
    Command command;
    command.argv = {"xdg-open", as_uri(target)};
    command.err = Stream::Inherit;
    auto started = Process::start(command);
    if (!started) return error(started.error());
    const auto deadline = std::chrono::steady_clock::now() + times.limit;
    for (;;) {
        auto ended = started->try_wait();
        if (!ended) return error(ended.error());
        if (auto exit = *ended) {
            if (exit->success()) return {};
            if (exit->code >= 0) return error(fmt::format("xdg-open ended with status {}", exit->code));
            return error(fmt::format("xdg-open was ended by signal {}", exit->signal));
        }
        // Polls every times.poll until the limit; with the defaults that is up to 200 checks over
        // 10 s.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(times.poll);
    }
    // Still running: it may be the application itself. Reaped whenever it ends.
    std::thread([p = std::move(*started)]() mutable { p.wait(); }).detach();
    return {};
}

bool openable(std::string_view url) {
    return text::starts_with_ignoring_case(url, "https://") || text::starts_with_ignoring_case(url, "http://") ||
           text::starts_with_ignoring_case(url, "mailto:");
}

}  // namespace corvane::desktop
