/*
 * Builds the shell context on a thread of its own: context_or_exit hands a Build record to
 * build_thread, which fills it with make_context()'s result, or with the text of a thrown
 * exception as an error. The main thread reads the record only after pthread_join, so the join
 * orders the write before the read and no lock is needed.
 */
#include "app/context.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <regex>

#include "core/endpoints.hpp"
#include "platform/log.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/scheme.hpp"

namespace corvane::app {
namespace {

// 8 * 1024 * 1024 bytes, the 8 MiB named in the log line when the thread cannot be created.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct Build {
    // Written once by build_thread; it stays empty only if that thread never finished storing a
    // result.
    std::optional<Result<shell::Context>> result;
};

void* build_thread(void* data) {
    auto* build = static_cast<Build*>(data);
    try {
        build->result.emplace(make_context());
    } catch (const std::exception& e) {
        // A thrown exception becomes an error result, so it is logged and ends the process the
        // same way a failed build does.
        build->result.emplace(error(e.what()));
    }
    return nullptr;
}

}  // namespace

Result<shell::Context> make_context() {
    shell::Context context;
    context.identity = {std::string(endpoints::product_name), std::string(endpoints::version), "space.corvane.desktop",
                        "Corvane desktop media companion", std::string(endpoints::package_name)};
    // Exactly three dot-separated numbers without leading zeros, and regex_match must cover the
    // whole string: "1.2.3" passes, while "01.2.3" and "1.2.3-beta" fail.
    static const std::regex semver(R"((0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))");
    if (!std::regex_match(context.identity.version, semver))
        return error(fmt::format("invalid version {}", context.identity.version));

    shell::WindowSettings window;
    window.label = "main";
    window.title = context.identity.product_name;
    window.width = 420;
    window.height = 560;
    window.address = shell::page_address("index.html");
    context.windows.push_back(std::move(window));

    // The main window and the question windows, whose labels are "ask-" and an id, may use the
    // page-side commands.
    context.page_command_windows = {"main", "ask-*"};
    context.assets = [](std::string_view path) { return shell::assets::find(path); };
    context.window_icon = shell::assets::window_icon_png();
    return context;
}

std::shared_ptr<const shell::Context> context_or_exit() {
    Build build;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, build_thread, &build);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        log::bare(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    // No result or an error result: the error text, when there is one, is logged before the
    // general failure line.
    if (!build.result || !*build.result) {
        if (build.result) log::bare(build.result->error());
        log::bare("building the generated application context failed");
        std::exit(101);
    }
    return std::make_shared<const shell::Context>(std::move(build.result->value()));
}

}  // namespace corvane::app
