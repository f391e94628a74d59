#pragma once
// The desktop's media players read over MPRIS: one Session per usable player, in the
// order of their bus names.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/track.hpp"
#include "media/mpris.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::media {

// One player read on this tick.
struct Session {
    Track track;
    std::string key;   // the player key: "vlc", "spotify", "chromium" ...
    std::string name;  // the display name
    bool operator==(const Session&) const = default;
};

// The display name of a player: the fixed name of a well-known key, else its MPRIS
// identity when that is not empty, else the key itself.
std::string pretty_name(std::string_view key, std::string_view identity);

// The player key of a bus name: the "org.mpris.MediaPlayer2." prefix removed (each
// repetition of it), cut before ".instance", lower-cased.
std::string app_key(std::string_view bus_name);

// MPRIS lengths and positions (microseconds, in whatever integer or floating type the
// player sends) as whole milliseconds; nothing for negative, non-finite or other values.
std::optional<std::int64_t> micros_to_ms(GVariant* v);

// One player's session from its org.mpris.MediaPlayer2.Player properties (an a{sv}, or
// null when they could not be read), or nothing when the player has nothing to share:
// the playerctld proxy, no properties, no "Metadata" dictionary, an empty title, a status
// other than "Playing" or "Paused".
std::optional<Session> read_session(const Player& player, GVariant* properties);

class PlayerTable;

// One usable player of a look at the table: what a position read needs.
struct PlayerSlot {
    std::uint64_t id = 0;
    std::string bus_name;
    // The position as of now, when a read of it still counts (see ReaderTimes::position_kept),
    // so no call is needed; the inner value is absent when that read failed.
    std::optional<std::optional<std::int64_t>> position;
    // The read it comes from was made on this round (a position call or a whole read).
    bool read_this_round = false;
};

// The reader's clocks; tests shorten them.
struct ReaderTimes {
    // How long one batch of calls may wait for its answers.
    std::chrono::milliseconds call_timeout{1000};
    // Each player's properties are also read whole, whatever its signals said, so that a
    // player that signals badly is seen right. The first such check comes this long after
    // a player's read; each check that finds nothing the signals had not told doubles the
    // wait for the next, up to `full_read_most`; one that finds a change the signals
    // missed goes back to this.
    std::chrono::milliseconds full_read_every{3000};
    std::chrono::milliseconds full_read_most{30000};
    // How long a position read counts. A round reads the position of the player it picks
    // without waiting for the answer, and the next round takes that answer, moved on by the
    // time since while the player plays: no round waits for a player but the first after a
    // change. Anything the player signals (PropertiesChanged, Seeked) ends its read at once.
    std::chrono::milliseconds position_kept{1000};
};

// Which of a round's sessions needs its position read; nothing for none.
using PositionFor = std::function<std::optional<std::size_t>(const std::vector<Session>&)>;

// Reads every player's session, round after round, over one MPRIS connection. The
// players on the bus and their properties are followed through the bus's signals
// (NameOwnerChanged, PropertiesChanged, Seeked) and a full read of each new player; a
// round then costs no call at all but the positions asked for, which no signal reports,
// and now and then one GetAll of a player whose check is due (see ReaderTimes). A steady
// round waits for no answer: the position it uses was read on the round before.
class SessionReader {
public:
    explicit SessionReader(ReaderTimes times = {});
    ~SessionReader();
    SessionReader(const SessionReader&) = delete;
    SessionReader& operator=(const SessionReader&) = delete;

    // Every player's session, in bus-name order, each with its position as of now (read
    // now, or on the round before and moved on since; see ReaderTimes::position_kept).
    // Never fails: no bus or a failed listing gives an empty list; a player that cannot be
    // read is left out.
    runtime::Task<std::vector<Session>> sessions();
    // The same with the position only for the session `position_for` picks; the others
    // carry none.
    runtime::Task<std::vector<Session>> sessions(const PositionFor& position_for);
    // The same into `out`, whose elements are assigned in place (their strings keep their
    // buffers), for a caller that reads round after round.
    runtime::Task<void> sessions(std::vector<Session>& out, const PositionFor& position_for);

private:
    runtime::Task<void> round(std::vector<Session>& out, const PositionFor* position_for);
    runtime::Task<bool> follow();  // subscribes and lists on a new connection

    ReaderTimes times_;
    std::unique_ptr<PlayerTable> table_;
    Mpris bus_;
    std::uint64_t connection_ = 0;  // the connection the table follows
    // Kept from round to round, so a steady round allocates little.
    std::vector<Call> calls_;
    std::vector<std::string> names_;
    std::vector<std::size_t> asked_;
    std::vector<PlayerSlot> slots_;
};

}  // namespace corvane::media
