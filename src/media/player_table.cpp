#include "media/player_table.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/text/text.hpp"

namespace corvane::media {
namespace {

bool is_mpris_name(const char* name) {
    return name != nullptr && std::strncmp(name, kMprisPrefix, std::strlen(kMprisPrefix)) == 0;
}

bool holds(GVariant* strings, const char* wanted) {
    if (strings == nullptr || !g_variant_is_of_type(strings, G_VARIANT_TYPE_STRING_ARRAY)) return false;
    GVariantIter iter;
    g_variant_iter_init(&iter, strings);
    const gchar* s = nullptr;
    while (g_variant_iter_next(&iter, "&s", &s)) {
        if (std::strcmp(s, wanted) == 0) return true;
    }
    return false;
}

}  // namespace

PlayerTable::PlayerTable(std::chrono::milliseconds position_kept, std::function<Clock::time_point()> clock)
    : position_kept_(position_kept), clock_(std::move(clock)) {}

PlayerTable::Entry* PlayerTable::find(std::uint64_t id) {
    for (auto& e : entries_) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

PlayerTable::Entry* PlayerTable::find(const char* bus_name) {
    for (auto& e : entries_) {
        if (e.bus_name == bus_name) return &e;
    }
    return nullptr;
}

// A new player, or a name that changed hands: either way known only by name so far.
PlayerTable::Entry& PlayerTable::add(const char* bus_name, const char* owner) {
    Entry fresh;
    fresh.bus_name = bus_name;
    fresh.sort_key = text::to_lower(bus_name);
    fresh.owner = owner;
    fresh.id = next_id_++;
    ++version_;
    if (Entry* e = find(bus_name)) {
        *e = std::move(fresh);
        return *e;
    }
    auto at = std::upper_bound(entries_.begin(), entries_.end(), fresh, [](const Entry& a, const Entry& b) {
        return std::tie(a.sort_key, a.bus_name) < std::tie(b.sort_key, b.bus_name);
    });
    return *entries_.insert(at, std::move(fresh));
}

void PlayerTable::update(Entry& e) {
    ++version_;
    e.session.reset();
    if (!e.identity) return;
    e.session = read_session(Player{e.bus_name, *e.identity}, e.properties.get());
    // Positions move on their own; they are read when asked for.
    if (e.session) e.session->track.position_ms.reset();
}

void PlayerTable::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    ++version_;
    match_failed_ = false;
    listed_ = false;
}

bool PlayerTable::listed() {
    std::lock_guard lock(mutex_);
    return listed_;
}

void PlayerTable::next_round() {
    std::lock_guard lock(mutex_);
    ++round_;
}

void PlayerTable::check_due(std::chrono::steady_clock::time_point now, std::chrono::milliseconds first,
                            std::chrono::milliseconds most) {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
        if (e.checking) continue;  // asked for; its answer sets the next check
        if (!e.check_at) {
            e.check_every = e.check_every.count() == 0 || e.check_found_change ? first : std::min(e.check_every, most);
            e.check_at = now + e.check_every;
            continue;
        }
        if (now < *e.check_at) continue;
        e.stale = true;
        e.checking = true;
    }
}

void PlayerTable::reply(const Call& call, GVariant* value) {
    std::lock_guard lock(mutex_);
    switch (call.kind) {
        case Call::Kind::add_match:
            if (value == nullptr) match_failed_ = true;
            return;
        case Call::Kind::list_names: {
            // Without every match rule in place the table could not follow the bus.
            if (value == nullptr || match_failed_) return;
            GVariantIter iter;
            g_variant_iter_init(&iter, value);
            const gchar* name = nullptr;
            while (g_variant_iter_next(&iter, "&s", &name)) {
                // A name the signals brought in already is known better than the listing knows it.
                if (is_mpris_name(name) && find(name) == nullptr) add(name, "");
            }
            listed_ = true;
            return;
        }
        default:
            break;
    }
    Entry* e = find(call.player);
    if (e == nullptr) return;  // gone, or owned by someone else by now
    switch (call.kind) {
        case Call::Kind::name_owner:
            // Without an answer the owner is asked for again on the next round; a name that
            // has gone is taken out by its NameOwnerChanged.
            if (value != nullptr) e->owner = g_variant_get_string(value, nullptr);
            return;
        case Call::Kind::identity:
            if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
                e->identity = g_variant_get_string(value, nullptr);
                update(*e);
            }
            return;
        case Call::Kind::properties: {
            e->stale = false;
            std::optional<Session> before;
            if (e->checking) before = e->session;
            e->properties.reset(value != nullptr ? g_variant_ref(value) : nullptr);
            Variant position(value != nullptr ? g_variant_lookup_value(value, "Position", nullptr) : nullptr);
            read_position(*e, position.get());
            update(*e);
            if (e->checking) {
                e->checking = false;
                e->check_found_change = e->session != before;
                if (!e->check_found_change) e->check_every *= 2;
                e->check_at.reset();
            }
            return;
        }
        case Call::Kind::position:
            read_position(*e, value);
            return;
        default:
            return;
    }
}

void PlayerTable::signal(const char* sender, const char* interface, const char* member, GVariant* body) {
    if (body == nullptr) return;
    std::lock_guard lock(mutex_);
    if (std::strcmp(member, "NameOwnerChanged") == 0 && std::strcmp(interface, "org.freedesktop.DBus") == 0) {
        if (g_strcmp0(sender, "org.freedesktop.DBus") != 0 || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)")))
            return;
        const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        g_variant_get(body, "(&s&s&s)", &name, &old_owner, &new_owner);
        if (!is_mpris_name(name)) return;
        if (*new_owner == '\0') {
            std::erase_if(entries_, [&](const Entry& e) { return e.bus_name == name; });
            ++version_;
        } else {
            add(name, new_owner);
        }
        return;
    }
    if (std::strcmp(member, "Seeked") == 0 && std::strcmp(interface, kPlayerInterface) == 0) {
        // The position jumped: the next round reads it.
        for (auto& e : entries_) {
            if (sender != nullptr && e.owner == sender) e.reading.reset();
        }
        return;
    }
    if (std::strcmp(member, "PropertiesChanged") == 0 &&
        std::strcmp(interface, "org.freedesktop.DBus.Properties") == 0) {
        if (sender == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        const gchar* changed_interface = nullptr;
        GVariant* changed_raw = nullptr;
        GVariant* invalidated_raw = nullptr;
        g_variant_get(body, "(&s@a{sv}@as)", &changed_interface, &changed_raw, &invalidated_raw);
        const Variant changed_properties(changed_raw);
        const Variant invalidated(invalidated_raw);
        for (auto& e : entries_) {
            if (e.owner != sender) continue;
            if (std::strcmp(changed_interface, kPlayerInterface) == 0) {
                changed(e, changed_properties.get(), invalidated.get());
            } else if (std::strcmp(changed_interface, kRootInterface) == 0) {
                Variant identity(g_variant_lookup_value(changed_properties.get(), "Identity", G_VARIANT_TYPE_STRING));
                if (identity) {
                    e.identity = g_variant_get_string(identity.get(), nullptr);
                    update(e);
                } else if (holds(invalidated.get(), "Identity")) {
                    e.identity.reset();
                    e.stale = true;
                    update(e);
                }
            }
        }
    }
}

// Merges a PropertiesChanged of the player interface into the properties last read. A
// property said to have changed without its value is read again on the next round.
void PlayerTable::changed(Entry& e, GVariant* changed_properties, GVariant* invalidated) {
    // Whatever changed (the track, the status, the rate), a position read before it may
    // not fit what the player shows now.
    e.reading.reset();
    if (g_variant_n_children(invalidated) > 0) e.stale = true;
    if (!e.properties || g_variant_n_children(changed_properties) == 0) return;  // the next full read tells
    GVariantDict merged;
    g_variant_dict_init(&merged, e.properties.get());
    GVariantIter iter;
    g_variant_iter_init(&iter, changed_properties);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        const Variant owned(value);
        g_variant_dict_insert_value(&merged, key, owned.get());
    }
    e.properties.reset(g_variant_ref_sink(g_variant_dict_end(&merged)));
    update(e);
}

void PlayerTable::wanted(std::vector<Call>& calls, std::vector<std::string>& names) {
    calls.clear();
    std::lock_guard lock(mutex_);
    // The names first: the calls point into them, so they must not move afterwards.
    names.resize(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) names[i] = entries_[i].bus_name;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        const char* name = names[i].c_str();
        if (e.owner.empty()) calls.push_back({Call::Kind::name_owner, name, e.id});
        if (!e.stale) continue;
        if (!e.identity) calls.push_back({Call::Kind::identity, name, e.id});
        calls.push_back({Call::Kind::properties, name, e.id});
    }
}

std::uint64_t PlayerTable::snapshot(std::vector<Session>& sessions, std::vector<Slot>& slots) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_) {
        if (!e.session) continue;
        if (n == sessions.size()) sessions.emplace_back();
        if (n == slots.size()) slots.emplace_back();
        sessions[n] = *e.session;
        Slot& slot = slots[n];
        slot.id = e.id;
        slot.bus_name = e.bus_name;
        fill_position(&e, slot, now);
        ++n;
    }
    sessions.resize(n);
    slots.resize(n);
    return version_;
}

std::uint64_t PlayerTable::version() {
    std::lock_guard lock(mutex_);
    return version_;
}

void PlayerTable::position(Slot& slot) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    fill_position(find(slot.id), slot, now);
}

// Under mutex_.
void PlayerTable::read_position(Entry& e, GVariant* micros) {
    e.reading = Entry::Reading{micros_to_ms(micros), clock_(), round_};
}

// Under mutex_. A player that has gone has no position.
void PlayerTable::fill_position(const Entry* player, Slot& slot, Clock::time_point now) const {
    slot.position.reset();
    slot.read_this_round = false;
    if (player == nullptr || !player->reading || now - player->reading->at > position_kept_) return;
    const Entry& e = *player;
    std::optional<std::int64_t> ms = e.reading->position_ms;
    slot.read_this_round = e.reading->round == round_;
    // A read of an earlier round is moved on while the player plays, from the time its
    // answer came: as near as the bus tells. One of this round counts as read now.
    if (ms && !slot.read_this_round && e.session && e.session->track.playing && now > e.reading->at) {
        *ms += std::chrono::duration_cast<std::chrono::milliseconds>(now - e.reading->at).count();
    }
    slot.position = ms;
}

}  // namespace corvane::media
