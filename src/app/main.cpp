// Corvane Desktop: prepares the environment, loads the configuration, creates the shared
// state and hands control to the shell's main loop until the program quits.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/commands.hpp"
#include "app/context.hpp"
#include "app/environment.hpp"
#include "app/setup.hpp"
#include "app/window_events.hpp"
#include "config/config.hpp"
#include "core/app_state.hpp"
#include "core/endpoints.hpp"
#include "ring/ring.hpp"
#include "updater/updater.hpp"

int main() {
    using namespace corvane;
    app::prepare_environment();
    auto state = std::make_shared<AppState>(config::load());
    auto updates = std::make_shared<Updates>();

    // Start at login (no arguments) and the self-update settings.
    auto autostart =
        std::make_shared<const shell::Autostart>(std::string(endpoints::product_name), std::vector<std::string>{});
    auto update_settings = std::make_shared<updater::Settings>();
    update_settings->restart = updater::exec_restart(state, [] { (void)ring::Ringer().stop(); });
    std::shared_ptr<const updater::Settings> updater = update_settings;

    auto context = app::context_or_exit();
    app::Services services{shell::App(context), state, updates, autostart, updater};

    shell::Hooks hooks;
    hooks.invoke = [services](shell::Call& call) { return app::invoke_handler(services, call); };
    hooks.setup = [state, updates, updater](shell::App app) { return app::setup(app, state, updates, updater); };
    hooks.on_window_event = [state](const shell::Window& window, shell::WindowEvent& event) {
        app::on_window_event(*state, window, event);
    };

    int status = shell::run(context, std::move(hooks));
    // Settings changed just before the end are still being written on the pool.
    state->config_saves.flush();
    // Background threads may still be running: leave without tearing down shared state
    // under them.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}
