/*
 * Sends a playback command to one MPRIS media player on the session bus. media opens a private
 * connection, and active_player lists the bus names with the MPRIS prefix, reads each player's
 * Identity, PlaybackStatus and Metadata, and ranks the players. The chosen player's bus name is
 * bound into the command method, and its Identity becomes the success result or part of the error
 * text.
 */
#include <string>
#include <vector>

#include <fmt/format.h>

#include "automations/os/bus.hpp"
#include "automations/os/effectors.hpp"
#include "media/mpris.hpp"

namespace corvane::automations::os {
namespace {

// The player bus names, object and interfaces are the media loop's.
constexpr const char* prefix = media::kMprisPrefix;
constexpr const char* object = media::kMprisPath;
constexpr const char* root_interface = media::kRootInterface;
constexpr const char* player_interface = media::kPlayerInterface;
// Property reads are short, so an unresponsive player delays the ranking only briefly; the command
// itself gets a longer wait.
constexpr std::chrono::milliseconds read_timeout{1000};
constexpr std::chrono::milliseconds command_timeout{5000};

// The player's commands take no arguments; the player is filled in per call.
constexpr desktop::Method player_command(const char* name) { return {nullptr, object, player_interface, name}; }

// One player's readings; only a player with a string Identity becomes a Found.
struct Found {
    std::string bus_name{};
    std::string identity{};
    std::string status{};  // "Playing", "Paused", "Stopped"; empty when unreadable
    bool has_track = false;
};

// A property's value, unwrapped; none when the read failed.
std::optional<Variant> property(GDBusConnection* bus, const std::string& name, const char* interface,
                                const char* property) {
    // The property Get goes to the player's own bus name at the shared MPRIS object path, and its
    // reply must be a single variant.
    auto reply = call(bus, desktop::kPropertiesGet.of(name.c_str()).at(object), read_timeout, interface, property);
    if (!reply || !g_variant_is_of_type(reply->get(), G_VARIANT_TYPE("(v)"))) return std::nullopt;
    GVariant* inner = nullptr;
    // The inner value comes out as a new reference and is passed to Variant.
    g_variant_get(reply->get(), "(v)", &inner);
    return Variant(inner);
}

std::optional<std::vector<std::string>> player_names(GDBusConnection* bus) {
    auto reply = call(bus, desktop::kListNames, read_timeout);
    if (!reply || !g_variant_is_of_type(reply->get(), G_VARIANT_TYPE("(as)"))) return std::nullopt;
    std::vector<std::string> names;
    GVariantIter* it = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply->get(), "(as)", &it);
    // With "&s" each string is borrowed only for the current iteration, so matching names are
    // copied into std::string.
    while (g_variant_iter_loop(it, "&s", &name)) {
        if (std::string_view(name).starts_with(prefix)) names.emplace_back(name);
    }
    g_variant_iter_free(it);
    return names;
}

// The first playing player, else the first paused one, else the first with a track,
// else the first one found. A player that does not tell its name is passed over.
std::optional<Found> active_player(GDBusConnection* bus) {
    auto names = player_names(bus);
    if (!names) return std::nullopt;
    std::vector<Found> found;
    for (const auto& name : *names) {
        Found f{.bus_name = name};
        auto identity = property(bus, name, root_interface, "Identity");
        // A player whose Identity is missing or not a string is left out entirely, even when it is
        // playing.
        if (!identity || !g_variant_is_of_type(identity->get(), G_VARIANT_TYPE_STRING)) continue;
        f.identity = g_variant_get_string(identity->get(), nullptr);
        if (auto status = property(bus, name, player_interface, "PlaybackStatus");
            status && g_variant_is_of_type(status->get(), G_VARIANT_TYPE_STRING)) {
            f.status = g_variant_get_string(status->get(), nullptr);
        }
        if (auto meta = property(bus, name, player_interface, "Metadata");
            meta && g_variant_is_of_type(meta->get(), G_VARIANT_TYPE_VARDICT)) {
            f.has_track = g_variant_n_children(meta->get()) > 0;
        }
        found.push_back(std::move(f));
    }
    // A Playing status anywhere in the list wins over Paused: with A paused and B playing, B is
    // chosen; a non-empty Metadata comes next, then the first player listed.
    for (auto wanted : {"Playing", "Paused"}) {
        for (const auto& f : found) {
            if (f.status == wanted) return f;
        }
    }
    for (const auto& f : found) {
        if (f.has_track) return f;
    }
    if (found.empty()) return std::nullopt;
    return found.front();
}

const char* method_for(std::string_view command) {
    if (command == "play") return "Play";
    if (command == "pause") return "Pause";
    if (command == "stop") return "Stop";
    if (command == "next") return "Next";
    if (command == "previous") return "Previous";
    // Any other command, including an empty one, toggles with PlayPause.
    return "PlayPause";
}

}  // namespace

Result<std::string> media(std::string_view command) {
    auto bus = session_bus();
    // When the connection fails, the D-Bus error's message becomes the user's error text.
    if (!bus) return error(bus.error());
    auto player = active_player(bus->get());
    if (!player) return error("Nothing is playing on this computer");
    auto sent = call(bus->get(), player_command(method_for(command)).of(player->bus_name.c_str()), command_timeout);
    // The error names the player by its Identity, followed by the D-Bus error's message.
    if (!sent) return error(fmt::format("{} didn't take it: {}", player->identity, sent.error()));
    return player->identity;
}

}  // namespace corvane::automations::os
