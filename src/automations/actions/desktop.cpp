#include "automations/actions/desktop.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "automations/actions/params.hpp"
#include "automations/os/apps.hpp"
#include "automations/os/effectors.hpp"
#include "notify/clipboard.hpp"
#include "platform/desktop/opener.hpp"
#include "platform/runtime/try_blocking.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::actions {
namespace {

constexpr const char* crashed = "It crashed";

Outcome from(const Status& status, std::string success) {
    return status ? Outcome::success(std::move(success)) : Outcome::fail(status.error());
}

}  // namespace

runtime::Task<Outcome> notify(Job job) {
    auto show = notification(job.incoming);
    if (!show) co_return Outcome::fail(show.error());
    notify::queue(std::move(*show));
    co_return Outcome::success("Shown");
}

runtime::Task<Outcome> open_url(Job job) {
    const std::string url = text(job.params(), "url", 2100);
    if (!web_url(url)) co_return Outcome::fail("Only http and https links can be opened");
    if (auto opened = desktop::open(url); !opened) {
        co_return Outcome::fail(fmt::format("Couldn't open it: {}", opened.error()));
    }
    co_return Outcome::success("Opened in the browser");
}

runtime::Task<Outcome> open_app(Job job) {
    const std::string name = text(job.params(), "app", 200);
    if (name.empty()) co_return Outcome::fail("Which app? The app name is empty");
    auto step = [name] { return os::open_app(name); };
    auto opened = co_await runtime::try_blocking(step);
    if (!opened) co_return Outcome::fail(crashed);
    if (!*opened) co_return Outcome::fail(opened->error());
    co_return Outcome::success(fmt::format("Opened {}", **opened));
}

runtime::Task<Outcome> media(Job job) {
    auto command = media_command(job.params());
    if (!command) co_return Outcome::fail(command.error());
    auto step = [c = *command] { return os::media(c); };
    auto sent = co_await runtime::try_blocking(step);
    if (!sent) co_return Outcome::fail(crashed);
    if (!*sent) co_return Outcome::fail(sent->error());
    std::string shown = *command;
    std::replace(shown.begin(), shown.end(), '_', '/');
    co_return Outcome::success(fmt::format("{} ({})", shown, **sent));
}

Status apply_volume(const VolumeChange& change) {
    std::optional<bool> mute = change.mute;
    // Raising the volume of a muted output would change nothing anyone can hear.
    if (change.level && *change.level > 0 && !mute) {
        if (auto now = os::volume(); now && now->muted) mute = false;
    }
    return os::set_volume(change.level, mute);
}

runtime::Task<Outcome> set_volume(Job job) {
    auto change = volume_change(job.params());
    if (!change) co_return Outcome::fail(change.error());
    auto step = [c = *change] { return apply_volume(c); };
    auto applied = co_await runtime::try_blocking(step);
    if (!applied) co_return Outcome::fail(crashed);
    co_return from(*applied, volume_message(*change));
}

runtime::Task<Outcome> clipboard(Job job) {
    if (auto copied = notify::copy_text(clipboard_text(job.params())); !copied) {
        co_return Outcome::fail(fmt::format("Couldn't use the clipboard: {}", copied.error()));
    }
    co_return Outcome::success("Copied to the clipboard");
}

runtime::Task<Outcome> lock_screen(Job) {
    auto step = [] { return os::lock_screen(); };
    auto locked = co_await runtime::try_blocking(step);
    if (!locked) co_return Outcome::fail(crashed);
    co_return from(*locked, "Locked");
}

runtime::Task<Outcome> speak(Job job) {
    std::string said = text(job.params(), "text", 500);
    if (said.empty()) co_return Outcome::fail("Nothing to say: the text is empty");
    auto step = [said, language = speech_language(job.params())] { return os::speak(said, language); };
    auto spoken = co_await runtime::try_blocking(step);
    if (!spoken) co_return Outcome::fail(crashed);
    co_return from(*spoken, "Said it");
}

runtime::Task<Outcome> ring(Job job) {
    const Ringer ringer = job.engine->reach().ringer;
    if (!ringer.ring_here || !ringer.stop) co_return unknown_kind("ring");
    const RingPlan plan = ring_plan(job.params());
    ringer.ring_here(job.incoming.automation);
    if (plan.stop_timer) {
        // Not remembered and not stopped early: it stops whatever rings by then.
        std::thread([stop = ringer.stop, seconds = plan.seconds] {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            stop();
        }).detach();
    }
    co_return Outcome::success(fmt::format("Ringing for {} seconds", plan.seconds));
}

}  // namespace corvane::automations::actions
