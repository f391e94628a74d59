/*
 * Tests PlayerTable by handing it, by hand, the replies and signals a bus would deliver. The
 * fixture answers the add-match calls, the name listing, the owner, the identity and one
 * properties read, so a single player is known before each test starts. The back-off tests step a
 * clock through check_due and watch wanted() for a properties call to measure the wait between
 * full reads. The other tests follow version(), position() and snapshot() after position replies
 * and signals. Two clocks are in play: `clock` is what the table reads through its callback, while
 * `now` is passed explicitly to check_due.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "media/player_table.hpp"

namespace corvane::media {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The table fed by hand as the bus would feed it: one player listed, its owner, its
// identity and its properties read.
class TableChecks : public ::testing::Test {
protected:
    TableChecks() {
        // Every match rule gets an empty tuple as its reply.
        for (const char* rule : kMatchRules) table.reply({Call::Kind::add_match, rule, 0}, unit());
        Variant names(g_variant_ref_sink(g_variant_new_parsed("['org.mpris.MediaPlayer2.vlc', 'org.other']")));
        table.reply({Call::Kind::list_names, nullptr, 0}, names.get());
        table.wanted(calls, bus_names);
        // The reply calls below are addressed to the player id taken from the last call wanted
        // here.
        for (const Call& c : calls) id = c.player;
        Variant owner(g_variant_ref_sink(g_variant_new_string(":1.7")));
        // The owner ":1.7" is the sender the signal tests use, so their signals reach this player.
        table.reply({Call::Kind::name_owner, nullptr, id}, owner.get());
        Variant identity(g_variant_ref_sink(g_variant_new_string("VLC media player")));
        table.reply({Call::Kind::identity, nullptr, id}, identity.get());
        answer_read("Song");
    }

    static GVariant* unit() {
        // Static, so one sunk unit variant serves every reply for the whole run.
        static Variant u(g_variant_ref_sink(g_variant_new_tuple(nullptr, 0)));
        return u.get();
    }

    void answer_read(const char* title) {
        // The %s slot takes a C string. Position is in microseconds, as the position test shows,
        // where 7'000'000 comes out as 7'000.
        Variant props(g_variant_ref_sink(g_variant_new_parsed(
            "{'Metadata': <{'xesam:title': <%s>}>, 'PlaybackStatus': <'Playing'>, 'Position': <int64 5000000>}",
            title)));
        table.reply({Call::Kind::properties, nullptr, id}, props.get());
    }

    // Whether this round asks to read the player whole.
    bool wants_read() {
        table.wanted(calls, bus_names);
        return std::any_of(calls.begin(), calls.end(), [](const Call& c) { return c.kind == Call::Kind::properties; });
    }

    // Steps the clock until the next check is asked for; how long that took.
    std::chrono::milliseconds next_check() {
        // Steps in 100 ms slices up to 120 s. A result of 0ms comes both from a read due at once
        // and from none due within that time.
        for (auto waited = 0ms; waited <= 120s; waited += 100ms) {
            table.check_due(now + waited, 3s, 30s);
            if (wants_read()) {
                // Moving `now` to the check makes the next measurement start from it.
                now += waited;
                return waited;
            }
        }
        return 0ms;
    }

    // The table's clock ages position reads, separately from `now`.
    Clock::time_point clock = Clock::time_point{} + 2h;  // the table's clock
    // The 1s is how long a position read counts: in the position test, 1000ms after a read still
    // counts and 1001ms does not.
    PlayerTable table{1s, [this] { return clock; }};
    std::vector<Call> calls;
    std::vector<std::string> bus_names;
    std::uint64_t id = 0;
    Clock::time_point now = Clock::time_point{} + 1h;
};

TEST_F(TableChecks, ReadsBackOffWhileSignalsKeepUpAndComeBackWhenTheyMissedAChange) {
    std::vector<Session> sessions;
    std::vector<PlayerTable::Slot> slots;
    table.snapshot(sessions, slots);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].track.title, "Song");
    EXPECT_FALSE(wants_read());

    table.check_due(now, 3s, 30s);  // the first look starts the player's clock
    // Each check that finds what the signals said waits twice as long, up to the cap.
    for (auto expected : {3s, 6s, 12s, 24s, 30s, 30s}) {
        EXPECT_EQ(next_check(), expected);
        answer_read("Song");
        // Telling the table the read is in lets the next wait be measured. With 3s as the first
        // wait and 30s as the cap, waits go 3, 6, 12, 24, then stay at 30.
        table.check_due(now, 3s, 30s);
    }
    // A change no signal told of: checked again soon, and seen.
    EXPECT_EQ(next_check(), 30s);
    answer_read("Quietly Changed");
    table.snapshot(sessions, slots);
    EXPECT_EQ(sessions[0].track.title, "Quietly Changed");
    table.check_due(now, 3s, 30s);
    // A read that found an unsignalled change drops the wait back to the first step of 3s.
    EXPECT_EQ(next_check(), 3s);
}

TEST_F(TableChecks, ASignalledChangeCountsAsKnown) {
    table.check_due(now, 3s, 30s);
    EXPECT_EQ(next_check(), 3s);
    Variant changed(g_variant_ref_sink(
        g_variant_new_parsed("('org.mpris.MediaPlayer2.Player', {'Metadata': <{'xesam:title': <'Told'>}>}, @as [])")));
    // The body is shaped as PropertiesChanged's (interface, changed dict, invalidated names).
    table.signal(":1.7", "org.freedesktop.DBus.Properties", "PropertiesChanged", changed.get());
    answer_read("Told");
    table.check_due(now, 3s, 30s);
    // The read agreed with what the signal said, so the wait doubles from 3s to 6s.
    EXPECT_EQ(next_check(), 6s);
}

TEST_F(TableChecks, VersionMovesOnlyWithWhatALookShows) {
    const auto v = table.version();
    table.next_round();
    Variant position(g_variant_ref_sink(g_variant_new_int64(7'000'000)));
    table.reply({Call::Kind::position, nullptr, id}, position.get());
    // A position reply alone leaves the version where it was.
    EXPECT_EQ(table.version(), v);
    PlayerTable::Slot slot;
    slot.id = id;
    table.position(slot);
    // The outer optional means a read counts; the inner one holds its milliseconds.
    EXPECT_EQ(slot.position, std::optional<std::optional<std::int64_t>>(7'000));
    answer_read("Other");
    // A properties read showing another title moves the version.
    EXPECT_NE(table.version(), v);
}

// A position read counts for a second, moved on while the player plays, until the player
// signals anything.
TEST_F(TableChecks, APositionReadCountsUntilThePlayerSignalsOrGrowsOld) {
    using Position = std::optional<std::optional<std::int64_t>>;
    const auto signal = [this](const char* interface, const char* member, const char* body) {
        Variant v(g_variant_ref_sink(g_variant_new_parsed(body)));
        table.signal(":1.7", interface, member, v.get());
    };
    struct Case {
        const char* name;
        std::function<void()> after_read;  // what happens between the read and the look
        std::chrono::milliseconds later;   // how long after the read the next round looks
        Position expected;
    };
    const Case cases[] = {
        {"playing: moved on", [] {}, 250ms, Position(7'250)},
        {"still counts at its last millisecond", [] {}, 1000ms, Position(8'000)},
        {"too old", [] {}, 1001ms, std::nullopt},
        {"paused: stands still",
         [&] {
             signal("org.freedesktop.DBus.Properties", "PropertiesChanged",
                    "('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <'Paused'>}, @as [])");
             table.next_round();
             Variant position(g_variant_ref_sink(g_variant_new_int64(7'000'000)));
             // Paused, the fresh read of 7'000 is not moved on by the 250ms.
             table.reply({Call::Kind::position, nullptr, id}, position.get());
         },
         250ms, Position(7'000)},
        {"a signalled change ends it",
         [&] {
             signal("org.freedesktop.DBus.Properties", "PropertiesChanged",
                    "('org.mpris.MediaPlayer2.Player', {'Volume': <0.5>}, @as [])");
         },
         250ms, std::nullopt},
        {"a seek ends it", [&] { signal("org.mpris.MediaPlayer2.Player", "Seeked", "(int64 90000000,)"); }, 250ms,
         std::nullopt},
        {"another player's seek does not",
         [&] {
             Variant v(g_variant_ref_sink(g_variant_new_parsed("(int64 90000000,)")));
             // ":1.99" is not the owner ":1.7", so this seek belongs to no known player.
             table.signal(":1.99", "org.mpris.MediaPlayer2.Player", "Seeked", v.get());
         },
         250ms, Position(7'250)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the status back to Playing, since the paused case leaves it paused.
        answer_read("Song");  // playing
        table.next_round();
        Variant position(g_variant_ref_sink(g_variant_new_int64(7'000'000)));
        table.reply({Call::Kind::position, nullptr, id}, position.get());
        PlayerTable::Slot slot;
        slot.id = id;
        table.position(slot);
        EXPECT_EQ(slot.position, Position(7'000));
        EXPECT_TRUE(slot.read_this_round);

        c.after_read();
        clock += c.later;
        // A new round with no reply: the older read is carried or dropped, and read_this_round is
        // false.
        table.next_round();
        table.position(slot);
        EXPECT_EQ(slot.position, c.expected);
        EXPECT_FALSE(slot.read_this_round);
    }
}

TEST_F(TableChecks, AFailedPositionReadCountsAsAbsent) {
    table.next_round();
    // A null reply stands for a failed call.
    table.reply({Call::Kind::position, nullptr, id}, nullptr);
    clock += 250ms;
    std::vector<Session> sessions;
    std::vector<PlayerTable::Slot> slots;
    table.snapshot(sessions, slots);
    ASSERT_EQ(slots.size(), 1u);
    // The read counts, but as no position: the outer optional is set and the inner one is empty. A
    // read that no longer counts has both empty.
    EXPECT_EQ(slots[0].position, std::optional<std::optional<std::int64_t>>(std::optional<std::int64_t>()));
}

}  // namespace
}  // namespace corvane::media
