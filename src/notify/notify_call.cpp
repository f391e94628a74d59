/*
 * Builds the arguments of one desktop notification from a Show command and the server's
 * capabilities, and reads back the keys that the server reports for pressed buttons. notify_call
 * escapes text only when the server reads markup, maps priority to urgency, and picks image hints
 * by what the server supports. It lists key/label pairs whose keys "a0", "a1" and so on are later
 * turned back into indexes by button_index.
 */
#include "notify/notify_call.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace corvane::notify {

Capabilities Capabilities::from(const std::vector<std::string>& names) {
    auto has = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    // The order must match the fields markup, actions, file_links.
    return {has("body-markup"), has("actions"), has("x-kde-urls")};
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::uint8_t urgency(std::uint8_t priority) {
    // Priorities 1 and 2 give low, 5 gives critical, and 3, 4 or any other value give normal.
    switch (priority) {
        case 1:
        case 2:
            return 0;
        case 5:
            return 2;
        default:
            return 1;
    }
}

std::optional<std::uint64_t> button_index(std::string_view key) {
    if (key.size() < 2 || key[0] != 'a') return std::nullopt;
    key.remove_prefix(1);
    // The size check above guarantees a character after the 'a'. "a+7" gives 7, while "a+" is left
    // empty and rejected.
    if (key[0] == '+') key.remove_prefix(1);
    if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t index = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
    // from_chars still rejects a digit run too large for 64 bits, such as twenty nines.
    if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
    return index;
}

NotifyCall notify_call(const Cmd::Show& show, const Capabilities& caps) {
    NotifyCall call;

    call.body = caps.markup ? escape(show.body) : show.body;
    if (!show.tags.empty()) {
        // Tags go on their own line below the body and are italic when the server reads markup.
        if (!call.body.empty()) call.body += '\n';
        call.body += caps.markup ? "<i>" + escape(show.tags) + "</i>" : show.tags;
    }

    call.hints["urgency"] = urgency(show.priority);
    call.hints["desktop-entry"] = std::string("corvane-desktop");
    if (show.priority <= 2) call.hints["suppress-sound"] = true;
    // With x-kde-urls the picture is offered as a file link and the icon, if any, fills the image
    // slot; without it, the picture takes the image slot ahead of the icon.
    if (caps.file_links && show.picture) {
        call.hints["x-kde-urls"] = std::vector<std::string>{"file://" + *show.picture};
        if (show.icon) call.hints["image-path"] = "file://" + *show.icon;
    } else if (show.picture) {
        call.hints["image-path"] = "file://" + *show.picture;
    } else if (show.icon) {
        call.hints["image-path"] = "file://" + *show.icon;
    }

    if (caps.actions) {
        const Target& t = show.target;
        // "default" is the notification-spec key for a click on the notification itself.
        if (t.click || t.local) {
            call.actions.push_back("default");
            call.actions.push_back("Open");
        }
        for (std::size_t i = 0; i < t.actions.size(); ++i) {
            call.actions.push_back(fmt::format("a{}", i));
            call.actions.push_back(t.actions[i].label);
        }
        // A single button without clear is enough to mark the notification resident, so it stays
        // after a button is pressed.
        if (std::any_of(t.actions.begin(), t.actions.end(), [](const Action& a) { return !a.clear; }))
            call.hints["resident"] = true;
    }
    return call;
}

}  // namespace corvane::notify
