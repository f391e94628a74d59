#include "app/setup.hpp"

#include "automations/automations.hpp"
#include "send/send.hpp"
#include "send/tray.hpp"

namespace corvane::main {

Status setup(shell::App app, std::shared_ptr<AppState> state, std::shared_ptr<Updates> updates) {
    send::init(app, state);
    automations::start(app, state);
    if (Status tray = send::tray::build(app); !tray) return tray;

    // The background loops, in this order, each a detached task with its own references.
    // Each subsystem starts its loop here once it exists:
    //   media:          runtime::spawn("media", media::run_loop(state));
    //   notifications:  runtime::spawn("notifications", notify::run(state));
    //   updater:        runtime::spawn("updater", updater::run(app, updates));
    (void)updates;
    return {};
}

}  // namespace corvane::main
