#include "automations/actions/desktop_records.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "automations/actions/params.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::actions {

Result<notify::Cmd::Show> notification(const Incoming& incoming) {
    const auto& params = incoming.params;
    std::string title = text(params, "title", 200);
    std::string message = text(params, "message", 2000);
    std::string click = text(params, "click", 2000);
    if (click.empty()) click = text(params, "url", 2000);
    if (title.empty() && message.empty()) return error("Nothing to show: the title and message are empty");
    const std::string key = text(params, "key", 64);
    std::uint8_t priority = 3;
    if (auto p = number(params, "priority")) priority = static_cast<std::uint8_t>(std::clamp(*p, 1.0, 5.0));
    notify::Cmd::Show show;
    show.key = key.empty() ? fmt::format("corvane-auto-{}", incoming.id) : fmt::format("corvane-auto-key-{}", key);
    show.title = title.empty() ? incoming.automation : std::move(title);
    show.body = std::move(message);
    if (web_url(click)) show.target.click = std::move(click);
    show.priority = priority;
    return show;
}

Result<std::string> media_command(const nlohmann::json& params) {
    std::string command = text(params, "command", 20);
    if (command.empty()) return std::string("play_pause");
    for (const char* known : {"play", "pause", "stop", "next", "previous", "play_pause"}) {
        if (command == known) return command;
    }
    return error(fmt::format("Unknown media command \u201c{}\u201d", command));
}

Result<VolumeChange> volume_change(const nlohmann::json& params) {
    VolumeChange change;
    if (auto level = number(params, "level")) {
        change.level = static_cast<std::uint8_t>(std::llround(std::clamp(*level, 0.0, 100.0)));
    }
    change.mute = boolean(params, "mute");
    if (!change.level && !change.mute) return error("Nothing to change: give a level or mute");
    return change;
}

std::string volume_message(const VolumeChange& change) {
    if (!change.level) return *change.mute ? "Muted" : "Unmuted";
    if (!change.mute) return fmt::format("Volume {}%", *change.level);
    return fmt::format("Volume {}%, {}", *change.level, *change.mute ? "muted" : "unmuted");
}

std::string clipboard_text(const nlohmann::json& params) {
    auto it = params.find("text");
    if (it != params.end() && it->is_string()) {
        return std::string(text::first_chars(it->get_ref<const std::string&>(), 20000));
    }
    return text(params, "text", 20000);
}

std::string speech_language(const nlohmann::json& params) {
    std::string language = text(params, "language", 20);
    std::erase_if(language, [](char c) {
        const bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return !(ascii_alnum || c == '_' || c == '-');
    });
    return language;
}

RingPlan ring_plan(const nlohmann::json& params) {
    RingPlan plan;
    if (auto seconds = number(params, "seconds")) {
        plan.seconds = static_cast<int>(std::clamp(*seconds, 5.0, 120.0));
        plan.stop_timer = plan.seconds < 120;
    }
    return plan;
}

}  // namespace corvane::automations::actions
