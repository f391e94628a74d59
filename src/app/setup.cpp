#include "app/setup.hpp"

#include <cstdlib>

#include "app/tray.hpp"
#include "automations/automations.hpp"
#include "automations/intake.hpp"
#include "automations/questions.hpp"
#include "automations/sync.hpp"
#include "automations/watch/apps.hpp"
#include "media/loop.hpp"
#include "notify/buttons.hpp"
#include "notify/feed.hpp"
#include "notify/routes.hpp"
#include "notify/service.hpp"
#include "receive/receive.hpp"
#include "send/devices.hpp"

namespace corvane::app {
namespace {

// Where the feed hands on the items it does not show itself.
notify::Routes feed_routes(std::shared_ptr<automations::Engine> engine, receive::Inbox inbox) {
    notify::Routes routes;
    routes.action = [engine](nlohmann::json item) { automations::handle(engine, std::move(item)); };
    routes.cancel = [state = engine->state()](const nlohmann::json& item) { automations::cancel(*state, item); };
    routes.check_open = [engine] { runtime::spawn("automations", automations::check_open(engine)); };
    routes.send = [inbox](nlohmann::json item) { inbox.handle(std::move(item)); };
    routes.forget = [inbox](const std::string& id) { inbox.forget(id); };
    return routes;
}

// What the buttons of our own notifications run: each subsystem registers its own kinds.
std::shared_ptr<const notify::LocalOps> local_ops(std::shared_ptr<AppState> state, const receive::Inbox& inbox,
                                                  const ring::Ringer& ringer) {
    auto ops = std::make_shared<notify::LocalOps>();
    inbox.register_ops(*ops);
    ringer.register_ops(*ops);
    automations::register_question_ops(*ops, std::move(state));
    ops->on<notify::LocalOperation::ShowWindow>(
        [](const notify::LocalOperation::ShowWindow&) { shell::post_main(show_main_window); });
    return ops;
}

// CORVANE_LYRICS_URL points the lyrics lookups at another LRCLIB-compatible service,
// such as a local stand-in when the program is checked against a fake Corvane service.
media::LoopTimes media_settings() {
    media::LoopTimes settings;
    if (const char* lyrics = std::getenv("CORVANE_LYRICS_URL"); lyrics != nullptr && *lyrics != '\0') {
        settings.lyrics_base = lyrics;
    }
    return settings;
}

}  // namespace

ring::Ringer ringer_of(std::shared_ptr<AppState> state) {
    ring::Hooks hooks;
    hooks.changed = [state] { refresh_tray(state); };
    hooks.show_window = [] { shell::post_main(show_main_window); };
    return ring::Ringer(std::move(hooks));
}

Status setup(shell::App app, std::shared_ptr<AppState> state, std::shared_ptr<Updates> updates,
             std::shared_ptr<const updater::Settings> updater) {
    const ring::Ringer ringer = ringer_of(state);
    const receive::Inbox inbox(state, ringer);
    runtime::spawn("send", send::refresh_devices_loop(state, {}, [state] { refresh_tray(state); }));
    // "get_values" reads the focused app through the watcher's probe; the "ring" action
    // rings this computer.
    automations::Reach reach{.active_app = automations::watch::active_app,
                             .ringer = {.ring_here = [ringer](const std::string& who) { ringer.ring_here(who); },
                                        .stop = [ringer] { return ringer.stop(); }}};
    auto engine = std::make_shared<automations::Engine>(state, std::move(reach));
    engine->start();
    if (Status tray = build_tray(app, state, ringer); !tray) return tray;
    notify::start_service(local_ops(state, inbox, ringer));

    // The background tasks, in this order, each detached with its own references.
    runtime::spawn("media", media::run_loop(state, media_settings()));
    runtime::spawn("notifications", notify::run(state, feed_routes(engine, inbox)));
    runtime::spawn("updater", updater::run(std::move(updater), std::move(updates)));
    return {};
}

}  // namespace corvane::app
