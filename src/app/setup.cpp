#include "app/setup.hpp"

#include <cstdlib>

#include "automations/ask_window.hpp"
#include "automations/automations.hpp"
#include "automations/intake.hpp"
#include "automations/questions.hpp"
#include "automations/sync.hpp"
#include "automations/watch/apps.hpp"
#include "media/loop.hpp"
#include "notify/buttons.hpp"
#include "notify/feed.hpp"
#include "notify/routes.hpp"
#include "send/operations.hpp"
#include "send/receive.hpp"
#include "send/ring.hpp"
#include "send/send.hpp"
#include "send/tray.hpp"

namespace corvane::app {
namespace {

// Where the feed hands on the items it does not show itself.
notify::Routes feed_routes(std::shared_ptr<automations::Engine> engine) {
    notify::Routes routes;
    routes.action = [engine](std::shared_ptr<AppState>, nlohmann::json item) {
        automations::handle(engine, std::move(item));
    };
    routes.cancel = [](AppState& state, const nlohmann::json& item) { automations::cancel(state, item); };
    routes.check_open = [engine](std::shared_ptr<AppState>) {
        runtime::spawn("automations", automations::check_open(engine));
    };
    routes.send = [](std::shared_ptr<AppState> state, nlohmann::json item) {
        send::handle(std::move(state), std::move(item));
    };
    routes.forget = [](const std::string& id) { send::forget(id); };
    return routes;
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

Status setup(shell::App app, std::shared_ptr<AppState> state, std::shared_ptr<Updates> updates,
             std::shared_ptr<const updater::Settings> updater) {
    send::init(app, state);
    // "get_values" reads the focused app through the watcher's probe; the "ring" action
    // rings through the transfers.
    automations::Reach reach{.active_app = automations::watch::active_app,
                             .ringer = {.ring_here = send::ring_here, .stop = send::ring::stop}};
    auto engine = std::make_shared<automations::Engine>(state, std::move(reach));
    engine->start();
    if (Status tray = send::tray::build(app); !tray) return tray;
    notify::set_routes(feed_routes(engine));
    // Buttons of our own notifications run their local operation through the transfers,
    // which hand question buttons on to the automations.
    send::set_question_handlers({
        .answer_choice =
            [state](std::int64_t question, std::uint64_t choice) {
                automations::answer(*state, question, automations::Answer{automations::Answer::Choice{choice}});
            },
        .open_window = [state](std::int64_t question) { automations::open_ask_window(state, question); },
    });
    notify::set_local_handler(send::run_local);

    // The background tasks, in this order, each detached with its own references.
    runtime::spawn("media", media::run_loop(state, media_settings()));
    runtime::spawn("notifications", notify::run(state));
    runtime::spawn("updater", updater::run(std::move(updater), std::move(updates)));
    return {};
}

}  // namespace corvane::app
