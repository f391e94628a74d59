#pragma once
// Ringing this computer: a generated two-tone sound played over and over through the
// first sound player that works, until a stop or 120 s after the latest ring request,
// with a notification that can stop it. There is one speaker, so the ringing itself is
// process-wide; what ringing tells the rest of the program (the tray, the window) is
// given to each Ringer when it is built.
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "notify/buttons.hpp"

namespace corvane::ring {

struct Times {
    std::chrono::milliseconds limit{120'000};  // a ring request stops by itself after this
    std::chrono::milliseconds poll{100};       // how often the player is looked at
    std::chrono::milliseconds fail_fast{500};  // a player failing sooner is replaced by the next
};

// What ringing tells the rest of the program. Either may be empty.
struct Hooks {
    // Ringing started anew, or a stop ended it; called with no ring lock held.
    std::function<void()> changed;
    // Every ring request brings up the main window.
    std::function<void()> show_window;
};

// The key of the ringing notification.
inline constexpr const char* kNoteKey = "corvane-ring";

// Rings and stops this computer. A cheap value: copies share the one ringing.
class Ringer {
public:
    explicit Ringer(Hooks hooks = {}, Times times = {}) : hooks_(std::move(hooks)), times_(times) {}

    // Starts ringing, or rings again (the limit starts anew), shows the ringing
    // notification naming `from`, and brings up the main window.
    void ring_here(const std::string& from) const;

    // Rings, or rings again: every call restarts the limit; only a ringing that starts
    // anew tells the hook, writes the sound file when needed and starts a player.
    void start() const;

    // Stops ringing (the player is killed at once) and closes the ringing notification;
    // true when this computer was ringing. Any thread.
    bool stop() const;

    // The notification's "Stop" button and click stop this ringer.
    void register_ops(notify::LocalOps& ops) const;

private:
    void changed() const;

    Hooks hooks_;
    Times times_;
};

// True while this computer rings.
bool ringing();

struct Player {
    const char* program;
    std::vector<std::string> args;  // before the file's path
};
// Tried in this order.
const std::array<Player, 3>& players();

}  // namespace corvane::ring
