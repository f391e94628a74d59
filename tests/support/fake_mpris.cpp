/*
 * Implements a fake MPRIS player on its own bus connection. Property reads and player commands are
 * answered by a GDBus filter on GDBus's worker thread rather than by a registered object. The
 * test's thread fills a property table (value, fail, hang) through set and its shorthands, which
 * also announce changes according to the Signals mode. The filter reads the same table under
 * mutex_, logs each reader and records commands. The constructor installs the filter and seeds
 * Identity, PlaybackStatus and Metadata before asking for the bus name, so the first reader
 * already finds them. start_playing_players forks a child holding three such players.
 */
#include "support/fake_mpris.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane::test {
namespace {

// Identity is the only property of the root interface; every other name, unknown ones included, is
// taken as a Player property.
const char* interface_of(const std::string& property) {
    return property == "Identity" ? "org.mpris.MediaPlayer2" : "org.mpris.MediaPlayer2.Player";
}

// Synchronous call to the bus driver with a 5 s timeout and a checked reply type; it throws with
// the method's name on failure, and the caller owns the reply.
GVariant* bus_call(GDBusConnection* c, const char* method, GVariant* args, const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                    args, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
        std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("fake MPRIS player: " + std::string(method) + ": " + text);
    }
    return reply;
}

}  // namespace

FakeMpris::FakeMpris(const std::string& name_part, const std::string& identity)
    : bus_name_("org.mpris.MediaPlayer2." + name_part) {
    GError* error = nullptr;
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) throw std::runtime_error("fake MPRIS player: no session bus");
    // A message-bus connection performs the bus handshake, so the connection has a unique name
    // before the constructor goes on.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
    if (connection_ == nullptr) {
        std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("fake MPRIS player: connect: " + text);
    }
    // Without this, closing the connection or losing the bus could end the whole test process.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    // Added before the name is requested, so no read or command reaches the connection unfiltered.
    filter_id_ = g_dbus_connection_add_filter(connection_, &FakeMpris::filter, this, nullptr);

    set("Identity", g_variant_new_string(identity.c_str()));
    set("PlaybackStatus", g_variant_new_string("Stopped"));
    set("Metadata", metadata({}));

    // DO_NOT_QUEUE: owning the name is the point of the fixture.
    GVariant* reply = bus_call(connection_, "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u), "(u)");
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // 1 means this connection became the primary owner; any other answer means the name stayed
    // with someone else.
    if (result != 1) throw std::runtime_error("fake MPRIS player: could not own " + bus_name_);
}

FakeMpris::~FakeMpris() {
    // Release the name first, so a reader listing right after no longer sees it.
    GError* error = nullptr;
    // Errors from ReleaseName are dropped; teardown goes on regardless.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    // Closing runs on GDBus's worker thread, where the filter runs: once it is done the
    // filter is neither running nor called again.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_dbus_connection_remove_filter(connection_, filter_id_);
    g_object_unref(connection_);
    // Each entry owns one reference to its value.
    for (auto& [name, entry] : properties_) {
        if (entry.value) g_variant_unref(entry.value);
    }
}

std::string FakeMpris::unique_name() const { return g_dbus_connection_get_unique_name(connection_); }

void FakeMpris::set(const std::string& property, GVariant* value) {
    // Sinks a floating value or adds a reference to an owned one; the unref at the end balances
    // this, so a caller's own reference is left as it was.
    g_variant_ref_sink(value);
    {
        std::lock_guard lock(mutex_);
        Entry& e = properties_[property];
        if (e.value) g_variant_unref(e.value);
        // Replacing the entry also clears earlier fail and hang marks, so a set makes the property
        // readable again.
        e = Entry{g_variant_ref(value), false, false};
        // Timestamp from which current() moves the position forward.
        if (property == "Position") position_set_at_ = std::chrono::steady_clock::now();
    }
    // MPRIS players do not signal the position's steady movement.
    if (property != "Position") announce(property, value);
    g_variant_unref(value);
}

void FakeMpris::signals(Signals how) {
    std::lock_guard lock(mutex_);
    signals_ = how;
}

// Builds a PropertiesChanged signal for one property. Example in values mode,
// set("PlaybackStatus", "Paused") gives ("org.mpris.MediaPlayer2.Player", {"PlaybackStatus":
// <"Paused">}, []); in invalidations mode it gives the empty dictionary and ["PlaybackStatus"].
void FakeMpris::announce(const std::string& property, GVariant* value) {
    Signals how;
    {
        std::lock_guard lock(mutex_);
        // The mode is copied under the lock, and the signal is emitted without holding it.
        how = signals_;
    }
    if (how == Signals::none || connection_ == nullptr) return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    GVariantBuilder invalidated;
    g_variant_builder_init(&invalidated, G_VARIANT_TYPE_STRING_ARRAY);
    if (how == Signals::values) g_variant_builder_add(&changed, "{sv}", property.c_str(), value);
    else g_variant_builder_add(&invalidated, "s", property.c_str());
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", interface_of(property), &changed, &invalidated), nullptr);
}

// set_position sends no PropertiesChanged, so Seeked, carrying the new position in microseconds,
// is the only signal of the jump.
void FakeMpris::seek(std::int64_t position_us) {
    set_position(position_us);
    emit("org.mpris.MediaPlayer2.Player", "Seeked", g_variant_new("(x)", static_cast<gint64>(position_us)));
}

void FakeMpris::emit(const char* interface, const char* member, GVariant* body) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/mpris/MediaPlayer2", interface, member, body, nullptr);
}

void FakeMpris::advance_position() {
    std::lock_guard lock(mutex_);
    advancing_ = true;
}

void FakeMpris::remove(const std::string& property) {
    std::lock_guard lock(mutex_);
    auto it = properties_.find(property);
    // Removing an absent property does nothing.
    if (it == properties_.end()) return;
    if (it->second.value) g_variant_unref(it->second.value);
    properties_.erase(it);
}

void FakeMpris::fail(const std::string& property) {
    std::lock_guard lock(mutex_);
    // operator[] creates a valueless entry for an unknown name, so fail on it makes Get answer
    // Failed rather than InvalidArgs.
    properties_[property].fail = true;
}

void FakeMpris::hang(const std::string& property) {
    std::lock_guard lock(mutex_);
    // Creates the entry if needed, like fail; a later set clears the mark.
    properties_[property].hang = true;
}

void FakeMpris::set_track(const FakeTrack& track) { set("Metadata", build_metadata(track)); }
void FakeMpris::set_status(const std::string& status) { set("PlaybackStatus", g_variant_new_string(status.c_str())); }
void FakeMpris::set_position(std::int64_t position_us) { set("Position", g_variant_new_int64(position_us)); }

void FakeMpris::play(const FakeTrack& track, std::int64_t position_us) {
    set_track(track);
    set_position(position_us);
    // Track and position come before the status, so their change signals come first and a moving
    // position starts counting from its own set time.
    set_status("Playing");
}

void FakeMpris::pause(const FakeTrack& track, std::int64_t position_us) {
    set_track(track);
    set_position(position_us);
    set_status("Paused");
}

std::vector<std::string> FakeMpris::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void FakeMpris::refuse_commands(const std::string& message) {
    std::lock_guard lock(mutex_);
    refusal_ = message;
}

// Runs on GDBus's worker thread: a player command is written down and answered.
GDBusMessage* FakeMpris::command(GDBusConnection* connection, GDBusMessage* message) {
    // The command is recorded under the lock, and the reply or error is chosen there from
    // refusal_; the reply is sent outside it.
    GDBusMessage* reply = nullptr;
    {
        std::lock_guard lock(mutex_);
        commands_.emplace_back(g_dbus_message_get_member(message));
        reply = refusal_ ? g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.Failed", "%s",
                                                           refusal_->c_str())
                         : g_dbus_message_new_method_reply(message);
    }
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    // The filter owns the message; returning nullptr drops it.
    g_object_unref(message);
    return nullptr;
}

std::vector<std::string> FakeMpris::readers() const {
    std::lock_guard lock(mutex_);
    return readers_;
}

int FakeMpris::reads() const {
    std::lock_guard lock(mutex_);
    // One entry in readers_ per Properties call, so this is their number.
    return static_cast<int>(readers_.size());
}

int FakeMpris::whole_reads() const {
    std::lock_guard lock(mutex_);
    return whole_reads_;
}

GVariant* FakeMpris::build_metadata(const FakeTrack& track) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    // Every track carries the same track id.
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path("/org/corvane/track/1"));
    g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(track.title.c_str()));
    if (!track.artists.empty()) {
        GVariantBuilder a;
        g_variant_builder_init(&a, G_VARIANT_TYPE_STRING_ARRAY);
        for (const auto& artist : track.artists) g_variant_builder_add(&a, "s", artist.c_str());
        g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_builder_end(&a));
    }
    if (track.album) g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string(track.album->c_str()));
    if (track.art_url) g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(track.art_url->c_str()));
    if (track.length_us) g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(*track.length_us));
    return g_variant_builder_end(&b);
}

GVariant* FakeMpris::metadata(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    // The builder sinks floating values; the result is floating.
    for (const auto& [key, value] : entries) g_variant_builder_add(&b, "{sv}", key, value);
    return g_variant_builder_end(&b);
}

// The value to answer with; the caller holds the lock.
GVariant* FakeMpris::current(const std::string& property, GVariant* stored) {
    // Only an int64 Position, after advance_position and while the status is the string "Playing",
    // moves; otherwise the stored value is returned as it is.
    if (!advancing_ || property != "Position" || !g_variant_is_of_type(stored, G_VARIANT_TYPE_INT64)) return stored;
    auto status = properties_.find("PlaybackStatus");
    if (status == properties_.end() || status->second.value == nullptr ||
        !g_variant_is_of_type(status->second.value, G_VARIANT_TYPE_STRING) ||
        g_strcmp0(g_variant_get_string(status->second.value, nullptr), "Playing") != 0) {
        return stored;
    }
    auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - position_set_at_);
    // Returns a new floating value that the caller's "(v)" or "{sv}" builder sinks. Example:
    // 10,000,000 µs set 2.5 s ago reads 12,500,000.
    return g_variant_new_int64(g_variant_get_int64(stored) + elapsed.count());
}

GDBusMessage* FakeMpris::filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer self) {
    // Outgoing messages pass untouched; every incoming one is offered to handle.
    if (!incoming) return message;
    return static_cast<FakeMpris*>(self)->handle(connection, message);
}

// Runs on GDBus's worker thread. Answers Properties.Get and Properties.GetAll on the
// player object and lets everything else through. GetAll leaves out the properties made
// to fail (as GDBus's own objects do) and hangs when one of them hangs.
GDBusMessage* FakeMpris::handle(GDBusConnection* connection, GDBusMessage* message) {
    // Any method call on the Player interface at the player's path is a command, whatever its
    // member.
    if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        g_strcmp0(g_dbus_message_get_path(message), "/org/mpris/MediaPlayer2") == 0 &&
        g_strcmp0(g_dbus_message_get_interface(message), "org.mpris.MediaPlayer2.Player") == 0) {
        return command(connection, message);
    }
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_path(message), "/org/mpris/MediaPlayer2") != 0 ||
        g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.DBus.Properties") != 0) {
        // Anything else is returned unchanged, so GDBus processes it as usual.
        return message;
    }
    const char* member = g_dbus_message_get_member(message);
    GVariant* body = g_dbus_message_get_body(message);
    GDBusMessage* reply = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the member is checked, so every Properties call on the object counts as
        // a read, including ones answered UnknownMethod.
        if (const char* sender = g_dbus_message_get_sender(message)) readers_.emplace_back(sender);
        if (g_strcmp0(member, "Get") == 0 && body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
            const char* interface = nullptr;
            const char* property = nullptr;
            g_variant_get(body, "(&s&s)", &interface, &property);
            auto it = properties_.find(property);
            // No reply at all: the caller waits until its own timeout.
            if (it != properties_.end() && it->second.hang) {
                g_object_unref(message);
                return nullptr;
            }
            // An unknown name, an interface other than the property's own, or a valueless entry
            // not made to fail all read as unknown.
            if (it == properties_.end() || g_strcmp0(interface, interface_of(property)) != 0 ||
                (!it->second.fail && it->second.value == nullptr)) {
                reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.InvalidArgs",
                                                        "No such property");
            } else if (it->second.fail) {
                reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.Failed", "made to fail");
            } else {
                reply = g_dbus_message_new_method_reply(message);
                g_dbus_message_set_body(reply, g_variant_new("(v)", current(property, it->second.value)));
            }
        } else if (g_strcmp0(member, "GetAll") == 0 && body != nullptr &&
                   g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
            const char* interface = nullptr;
            g_variant_get(body, "(&s)", &interface);
            // Counted before the walk, so a GetAll that hangs still counts.
            ++whole_reads_;
            GVariantBuilder all;
            g_variant_builder_init(&all, G_VARIANT_TYPE_VARDICT);
            for (const auto& [name, entry] : properties_) {
                // The map walks names in sorted order; only properties of the requested interface
                // are taken.
                if (g_strcmp0(interface, interface_of(name)) != 0) continue;
                if (entry.hang) {
                    // Frees what the builder holds before the call is dropped unanswered.
                    g_variant_builder_clear(&all);
                    g_object_unref(message);
                    return nullptr;
                }
                if (entry.fail || entry.value == nullptr) continue;
                g_variant_builder_add(&all, "{sv}", name.c_str(), current(name, entry.value));
            }
            reply = g_dbus_message_new_method_reply(message);
            g_dbus_message_set_body(reply, g_variant_new("(a{sv})", &all));
        } else {
            // Set and any other Properties method are refused.
            reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.UnknownMethod", "not faked");
        }
    }
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(message);
    return nullptr;
}

// The child reports readiness through a pipe; the parent blocks on a single byte.
int start_playing_players() {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("fake MPRIS players: pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fake MPRIS players: fork failed");
    if (pid == 0) {
        // The child receives SIGTERM when its parent dies, which ends it without running the
        // players' destructors.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(ready[0]);
        FakeMpris spotify("spotify", "Spotify");
        FakeMpris vlc("vlc", "VLC media player");
        FakeMpris firefox("firefox.instance_1_23", "Mozilla Firefox");
        // Position 10,000,000 µs into a 215,000,000 µs track; the other two players start at 20 s
        // and 30 s.
        spotify.play({"Song One", {"Band"}, "Album", "https://img/1.jpg", 215'000'000}, 10'000'000);
        vlc.play({"Song Two", {"Other"}, "Album", {}, 180'000'000}, 20'000'000);
        firefox.play({"Video", {"Channel"}, {}, {}, 600'000'000}, 30'000'000);
        // Enabled after play, so each position moves from the moment it was set.
        for (auto* p : {&spotify, &vlc, &firefox}) p->advance_position();
        // Written only after all three names are owned and their properties set.
        if (write(ready[1], "r", 1) != 1) _exit(1);
        // The POSIX pause, not a player method: the child sleeps until a signal ends it.
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    // If the child exits before writing, the read sees end of file because both write ends are
    // closed, and started stays false.
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!started) throw std::runtime_error("fake MPRIS players did not start");
    // The child's process id, for the caller to end it.
    return pid;
}

}  // namespace corvane::test
