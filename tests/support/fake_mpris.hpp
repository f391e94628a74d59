#pragma once
// A fake MPRIS player on the session bus (a private dbus-daemon in tests), written with
// GDBus. It owns "org.mpris.MediaPlayer2.<name>" and answers property reads (Get and
// GetAll) of /org/mpris/MediaPlayer2 from a table the test sets: a value of any type (so
// a test can send a mistyped one), an error, or no answer at all. Like a real player it
// reports each change of a property but "Position" with PropertiesChanged (or, as some
// players do, names the property without its value, or says nothing at all), and a jump
// of the position with Seeked.
#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

// The parts of a track most tests need; build_metadata turns it into an a{sv}.
struct FakeTrack {
    std::string title;
    std::vector<std::string> artists;
    std::optional<std::string> album;
    std::optional<std::string> art_url;
    std::optional<std::int64_t> length_us;
};

class FakeMpris {
public:
    enum class Signals {
        values,         // PropertiesChanged with the new values
        invalidations,  // PropertiesChanged naming the properties, without values
        none,           // no PropertiesChanged at all (a player that signals badly)
    };

    // Connects to DBUS_SESSION_BUS_ADDRESS and owns "org.mpris.MediaPlayer2." + name_part.
    // Starts with the identity given, no metadata, and "Stopped".
    explicit FakeMpris(const std::string& name_part, const std::string& identity = "Fake Player");
    ~FakeMpris();
    FakeMpris(const FakeMpris&) = delete;
    FakeMpris& operator=(const FakeMpris&) = delete;

    const std::string& bus_name() const { return bus_name_; }
    std::string unique_name() const;

    // Property table. Identity belongs to org.mpris.MediaPlayer2, the others
    // (Metadata, PlaybackStatus, Position) to org.mpris.MediaPlayer2.Player. `value`
    // may be floating; it is sunk.
    void set(const std::string& property, GVariant* value);
    void remove(const std::string& property);  // reads answer "unknown property"
    void fail(const std::string& property);    // reads answer with an error
    void hang(const std::string& property);    // reads are never answered
    void signals(Signals how);                 // from now on

    // Shorthands.
    void play(const FakeTrack& track, std::int64_t position_us = 0);
    void pause(const FakeTrack& track, std::int64_t position_us);
    void set_track(const FakeTrack& track);
    void set_status(const std::string& status);
    void set_position(std::int64_t position_us);
    // Moves the position and says so with Seeked.
    void seek(std::int64_t position_us);
    // Sends any signal from the player's object (`body` may be floating).
    void emit(const char* interface, const char* member, GVariant* body);
    // From now on "Position" moves with the clock while the status is "Playing", as a
    // real player's does (an int64 position only).
    void advance_position();

    // The unique names of every connection that read properties (one per Get or GetAll),
    // in order of arrival.
    std::vector<std::string> readers() const;
    int reads() const;
    int whole_reads() const;  // the GetAll calls among them

    // The player commands (Play, Pause, PlayPause, Stop, Next, Previous) received, in order.
    std::vector<std::string> commands() const;
    // From now on player commands are answered with a D-Bus error carrying `message`.
    void refuse_commands(const std::string& message);

    static GVariant* build_metadata(const FakeTrack& track);
    // An a{sv} from raw entries (each value floating or owned; sunk).
    static GVariant* metadata(std::initializer_list<std::pair<const char*, GVariant*>> entries);

private:
    static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer self);
    GDBusMessage* handle(GDBusConnection* connection, GDBusMessage* message);
    GDBusMessage* command(GDBusConnection* connection, GDBusMessage* message);
    GVariant* current(const std::string& property, GVariant* stored);
    void announce(const std::string& property, GVariant* value);

    struct Entry {
        GVariant* value = nullptr;  // owned
        bool fail = false;
        bool hang = false;
    };

    std::string bus_name_;
    GDBusConnection* connection_ = nullptr;
    guint filter_id_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> properties_;
    bool advancing_ = false;
    Signals signals_ = Signals::values;
    std::chrono::steady_clock::time_point position_set_at_;
    std::vector<std::string> readers_;
    std::vector<std::string> commands_;
    std::optional<std::string> refusal_;
    int whole_reads_ = 0;
};

// Forks a process holding three players playing on the session bus, with positions that
// advance (spotify, vlc and a firefox instance), for benchmarks. Returns once they are on
// the bus; the process ends with its parent, or on SIGTERM. Call it before this process
// starts any thread.
int start_playing_players();

}  // namespace corvane::test
