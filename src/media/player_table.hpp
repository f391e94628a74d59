#pragma once
// The MPRIS players of one bus connection as its replies and signals tell them: which
// names exist (the listing, then NameOwnerChanged), who owns each, its "Identity", and
// its player properties (a GetAll, then PropertiesChanged). Each player's session is
// worked out when one of these changes, not on every tick. Replies and signals arrive on
// GDBus's worker thread in the bus's order; the reader asks from its own task.
#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/mpris.hpp"
#include "media/players.hpp"

namespace corvane::media {

// The match rules a reader adds on each new connection.
inline constexpr const char* kMatchRules[] = {
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0namespace='org.mpris.MediaPlayer2'",
    "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path='/org/mpris/MediaPlayer2'",
    "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked',path='/org/mpris/MediaPlayer2'",
};

class PlayerTable final : public Listener {
public:
    // One usable player of snapshot(), beside its session (without a position).
    using Slot = PlayerSlot;
    using Clock = std::chrono::steady_clock;

    // A position read counts for `position_kept` after its answer came, at `clock`'s time.
    explicit PlayerTable(std::chrono::milliseconds position_kept = std::chrono::seconds(1),
                         std::function<Clock::time_point()> clock = Clock::now);

    void reply(const Call& call, GVariant* value) override;
    void signal(const char* sender, const char* interface, const char* member, GVariant* body) override;

    // Forgets everything: a new connection starts over.
    void clear();
    // Whether the match rules and the listing of the current connection succeeded.
    bool listed();
    // Starts a round.
    void next_round();
    // The safety net for players that signal badly: asks for a full read of each player
    // whose check is due at `now`. A player's first check is due `first` after it was
    // first looked at here; after each check the wait doubles (up to `most`) when the read
    // showed nothing new, and goes back to `first` when it showed a change.
    void check_due(std::chrono::steady_clock::time_point now, std::chrono::milliseconds first,
                   std::chrono::milliseconds most);

    // The calls this round needs: the owner of each player whose owner is unknown, and
    // the properties (and the identity, while it is unknown) of each player that is new,
    // invalidated or due. `names` keeps the bus names the calls point into.
    void wanted(std::vector<Call>& calls, std::vector<std::string>& names);

    // The usable players in bus-name order: a player is left out until its identity has
    // been read, and while its properties give no session. The lists' elements are
    // assigned in place; each slot carries the player's position as position() gives it.
    // Returns version() as it was for this look.
    std::uint64_t snapshot(std::vector<Session>& sessions, std::vector<Slot>& slots);
    // Changes whenever a look at the table could give other sessions or slots.
    std::uint64_t version();

    // The slot's position as of now, from the last read of that player while it still
    // counts: not older than `position_kept`, and nothing signalled by the player since.
    // A playing player's position is moved on by the time since the read.
    void position(Slot& slot);

private:
    struct Entry {
        std::string bus_name;
        std::string sort_key;  // the lower-cased bus name
        std::string owner;     // its unique name; empty while unknown
        std::uint64_t id = 0;  // new for each owner, so late replies for an old one are dropped
        std::optional<std::string> identity;
        Variant properties;  // the player interface's a{sv}; null when the last read failed
        bool stale = true;   // wants a full read
        bool checking = false;  // the full read asked for is a check
        bool check_found_change = false;
        std::chrono::milliseconds check_every{0};  // 0: not yet set
        std::optional<std::chrono::steady_clock::time_point> check_at;
        std::optional<Session> session;
        struct Reading {
            std::optional<std::int64_t> position_ms;  // absent: the read failed
            Clock::time_point at;                     // when the answer came
            std::uint64_t round = 0;
        };
        std::optional<Reading> reading;  // the last position read while it counts
    };

    Entry* find(std::uint64_t id);
    Entry* find(const char* bus_name);
    Entry& add(const char* bus_name, const char* owner);
    void update(Entry& e);  // works out the session again
    void changed(Entry& e, GVariant* changed_properties, GVariant* invalidated);
    void read_position(Entry& e, GVariant* micros);
    void fill_position(const Entry* player, Slot& slot, Clock::time_point now) const;

    const std::chrono::milliseconds position_kept_;
    const std::function<Clock::time_point()> clock_;

    std::mutex mutex_;
    std::vector<Entry> entries_;  // ordered by sort_key, then bus_name
    std::uint64_t next_id_ = 1;
    std::uint64_t round_ = 1;
    std::uint64_t version_ = 0;
    bool match_failed_ = false;
    bool listed_ = false;
};

}  // namespace corvane::media
