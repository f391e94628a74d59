#include "media/players.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "media/player_table.hpp"
#include "platform/text/text.hpp"

namespace corvane::media {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kNames{{
    {"vlc", "VLC"},
    {"mpv", "mpv"},
    {"edge", "Edge"},
    {"msedge", "Edge"},
    {"brave", "Brave"},
    {"brave-browser", "Brave"},
    {"opera", "Opera"},
    {"music", "Apple Music"},
    {"itunes", "Apple Music"},
    {"applemusic", "Apple Music"},
    {"tidal", "TIDAL"},
    {"cider", "Cider"},
    {"chrome", "Chrome"},
    {"chromium", "Chrome"},
    {"google-chrome", "Chrome"},
    {"helium", "Helium"},
    {"net.imput.helium", "Helium"},
    {"deezer", "Deezer"},
    {"spotify", "Spotify"},
    {"firefox", "Firefox"},
    {"308046b0af4a39cb", "Firefox"},
    {"vivaldi", "Vivaldi"},
    {"discord", "Discord"},
    {"zunemusic", "Media Player"},
    {"microsoft.zunemusic", "Media Player"},
    {"youtubemusic", "YouTube Music"},
    {"youtube-music", "YouTube Music"},
}};

}  // namespace

std::string pretty_name(std::string_view key, std::string_view identity) {
    for (const auto& [known, name] : kNames) {
        if (known == key) return std::string(name);
    }
    return std::string(identity.empty() ? key : identity);
}

namespace {

std::optional<std::string> string_of(GVariant* v) {
    if (v == nullptr || !g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return std::nullopt;
    return std::string(g_variant_get_string(v, nullptr));
}

// A metadata entry, with any variant boxing removed.
Variant entry(GVariant* metadata, const char* key) {
    Variant v(g_variant_lookup_value(metadata, key, nullptr));
    while (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
    return v;
}

// "xesam:artist" is a list; some players send a single string.
std::optional<std::string> first_artist(GVariant* v) {
    if (v == nullptr) return std::nullopt;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) {
        if (g_variant_n_children(v) == 0) return std::nullopt;
        Variant first(g_variant_get_child_value(v, 0));
        return std::string(g_variant_get_string(first.get(), nullptr));
    }
    return string_of(v);
}

}  // namespace

// MPRIS gives lengths and positions as microseconds in a signed 64-bit integer; players
// also send unsigned, 32-bit or floating-point values.
std::optional<std::int64_t> micros_to_ms(GVariant* v) {
    if (v == nullptr) return std::nullopt;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) {
        auto us = g_variant_get_int64(v);
        return us < 0 ? std::nullopt : std::optional(us / 1000);
    }
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64)) {
        return static_cast<std::int64_t>(g_variant_get_uint64(v) / 1000);
    }
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) {
        auto us = g_variant_get_int32(v);
        return us < 0 ? std::nullopt : std::optional<std::int64_t>(us / 1000);
    }
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
        return static_cast<std::int64_t>(g_variant_get_uint32(v) / 1000);
    }
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) {
        const double ms = std::floor(g_variant_get_double(v) / 1000.0);
        if (!std::isfinite(ms) || ms < 0 || ms > 1.8e16)
            return std::nullopt;  // beyond what a 64-bit microsecond count gives
        return static_cast<std::int64_t>(ms);
    }
    return std::nullopt;
}

std::string app_key(std::string_view bus_name) {
    constexpr std::string_view prefix = kMprisPrefix;
    std::string_view rest = bus_name;
    while (rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());
    if (auto cut = rest.find(".instance"); cut != std::string_view::npos) rest = rest.substr(0, cut);
    return text::to_lower(rest);
}

std::optional<Session> read_session(const Player& player, GVariant* properties) {
    std::string key = app_key(player.bus_name);
    if (key == "playerctld") return std::nullopt;  // re-publishes another player
    if (properties == nullptr || !g_variant_is_of_type(properties, G_VARIANT_TYPE_VARDICT)) return std::nullopt;

    Variant metadata = entry(properties, "Metadata");
    if (!metadata || !g_variant_is_of_type(metadata.get(), G_VARIANT_TYPE_VARDICT)) return std::nullopt;

    Track track;
    auto title = string_of(entry(metadata.get(), "xesam:title").get());
    if (!title || title->empty()) return std::nullopt;
    track.title = std::move(*title);

    auto status = string_of(entry(properties, "PlaybackStatus").get());
    if (status == "Playing") track.playing = true;
    else if (status == "Paused") track.playing = false;
    else return std::nullopt;  // "Stopped", unknown or unreadable

    std::string name = pretty_name(key, player.identity);
    track.artist = first_artist(entry(metadata.get(), "xesam:artist").get());
    track.album = string_of(entry(metadata.get(), "xesam:album").get());
    track.art_url = string_of(entry(metadata.get(), "mpris:artUrl").get());
    // A local file address means nothing to the service.
    if (track.art_url && track.art_url->starts_with("file://")) track.art_url.reset();
    track.duration_ms = micros_to_ms(entry(metadata.get(), "mpris:length").get());
    track.position_ms = micros_to_ms(entry(properties, "Position").get());
    track.app = name;
    return Session{std::move(track), std::move(key), std::move(name)};
}

SessionReader::SessionReader(ReaderTimes times)
    : times_(times), table_(std::make_unique<PlayerTable>(times.position_kept)), bus_(*table_, times.call_timeout) {}

SessionReader::~SessionReader() = default;

runtime::Task<bool> SessionReader::follow() {
    table_->clear();
    calls_.clear();
    for (const char* rule : kMatchRules) calls_.push_back({Call::Kind::add_match, rule, 0});
    // After the rules: the bus answers in order, so no player can slip between the two.
    calls_.push_back({Call::Kind::list_names, nullptr, 0});
    co_await bus_.ask(calls_);
    connection_ = bus_.connection_number();
    co_return table_->listed();
}

runtime::Task<std::vector<Session>> SessionReader::sessions() {
    std::vector<Session> out;
    co_await round(out, nullptr);
    co_return out;
}

runtime::Task<std::vector<Session>> SessionReader::sessions(const PositionFor& position_for) {
    std::vector<Session> out;
    co_await round(out, &position_for);
    co_return out;
}

runtime::Task<void> SessionReader::sessions(std::vector<Session>& out, const PositionFor& position_for) {
    return round(out, &position_for);
}

runtime::Task<void> SessionReader::round(std::vector<Session>& out, const PositionFor* position_for) {
    if (!bus_.connected() || bus_.connection_number() != connection_ || !table_->listed()) {
        if (!co_await follow()) {
            out.clear();
            co_return;
        }
    }
    table_->next_round();
    table_->check_due(std::chrono::steady_clock::now(), times_.full_read_every, times_.full_read_most);
    table_->wanted(calls_, names_);
    if (!calls_.empty()) co_await bus_.ask(calls_);

    // Positions are read after the look at the players that decides whose to read, and
    // the players are looked at again once they are in: the bus delivers what a player
    // signalled before its answer, so the second look is at least as new as the answer.
    // A player picked only on the second look gets its position from one more read. A
    // look at a table that has not changed since the last one only takes the positions.
    // A position read on the round before still counts (anything the player signalled
    // since has ended it), so a steady round makes no call here.
    auto& slots = slots_;
    std::uint64_t seen = table_->snapshot(out, slots);
    for (int look = 0;; ++look) {
        if (look > 0) {
            if (table_->version() == seen) {
                for (std::size_t i : asked_) table_->position(slots[i]);
            } else {
                seen = table_->snapshot(out, slots);
            }
        }
        asked_.clear();
        if (position_for == nullptr) {
            for (std::size_t i = 0; i < out.size(); ++i) asked_.push_back(i);
        } else if (auto picked = (*position_for)(out); picked && *picked < out.size()) {
            asked_.push_back(*picked);
        }
        calls_.clear();
        for (std::size_t i : asked_) {
            // Known already when the player was read whole on this round, or on the last look.
            if (!slots[i].position) calls_.push_back({Call::Kind::position, slots[i].bus_name.c_str(), slots[i].id});
        }
        if (calls_.empty() || look == 2) break;
        co_await bus_.ask(calls_);
    }
    for (std::size_t i : asked_) out[i].track.position_ms = slots[i].position.value_or(std::nullopt);

    // The positions this round took from the round before are read again now, for the
    // next round; nothing waits for the answers.
    calls_.clear();
    for (std::size_t i : asked_) {
        if (slots[i].position && !slots[i].read_this_round)
            calls_.push_back({Call::Kind::position, slots[i].bus_name.c_str(), slots[i].id});
    }
    if (!calls_.empty()) bus_.send(calls_);
}

}  // namespace corvane::media
