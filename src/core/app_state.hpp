#pragma once
// The one shared application state and the update state. Created by main, shared by
// reference count with the shell and every task; each member has its own lock and no
// lock covers the whole object. Locks are held only to copy or update, never across a
// wait.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/automations/state.hpp"
#include "core/config_saves.hpp"
#include "core/locked.hpp"
#include "core/media/track.hpp"
#include "core/send/transfers.hpp"
#include "core/settings.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/slots.hpp"

namespace corvane {

struct LivePlayer {
    std::string key;
    std::string name;
    bool playing = false;
    bool operator==(const LivePlayer&) const = default;
};

// The feed receiver: its wake-up signal and status word ("" until the feed loop sets one).
struct Receiver {
    runtime::Wake wake;
    Locked<const char*> status_word{""};

    // The word the page sees: "off" until the loop has set one.
    std::string status() const;
    void set_status(const char* word);
};

// The transfer part. Locks that are ever held together are taken in this order:
// devices_error, jobs, received.
struct Sends {
    // The user's devices in the service's order, this computer's own included.
    Locked<std::vector<send::Device>> devices;
    // The text of the last failed device-list load; none after a success.
    Locked<std::optional<std::string>> devices_error;
    // Progress rows, oldest first.
    Locked<std::vector<send::Job>> jobs;
    // Fired by sign-in and sign-out: the device list loads again at once.
    runtime::Wake refresh;
    // Received items, newest first, at most 20, ids unique.
    Locked<std::deque<send::Received>> received;
    // Ids of the received files whose download runs now; never held with another lock.
    Locked<std::set<std::string>> downloading;
    // Files go a few at a time, downloads and uploads each on their own: every one holds
    // a connection and a file, and one feed reply may bring hundreds. The others wait in
    // the order they came, their rows already listed.
    static constexpr std::size_t kFilesAtOnce = 4;
    runtime::Slots downloads{kFilesAtOnce};
    runtime::Slots uploads{kFilesAtOnce};
};

// The automations' part: the sync loop's and the event sender's wake-up signals and
// the engine state under its own lock (never held together with the config lock).
struct Automations {
    runtime::Wake wake;
    runtime::Wake send_wake;
    Locked<automations::EngineState> inner;
    // The log version last put on disk. Its lock makes one writer of the log file at a
    // time and is never taken while `inner` is held.
    Locked<std::uint64_t> log_on_disk;
};

struct AppState {
    explicit AppState(Config loaded);

    Locked<Config> config;
    // Writes the settings file away from the threads that change `config`.
    ConfigSaves config_saves;
    Locked<std::optional<media::Track>> now_playing;
    Locked<std::vector<LivePlayer>> live_players;
    Receiver receiver;
    Sends sends;
    Automations automations;
};

struct UpdateStatus {
    std::string state;  // "" until the first check
    std::optional<std::string> version;
    bool operator==(const UpdateStatus&) const = default;
};

struct Updates {
    Locked<UpdateStatus> update_status;
    std::atomic<bool> busy{false};

    void set(std::string state, std::optional<std::string> version) {
        update_status.set(UpdateStatus{std::move(state), std::move(version)});
    }
};

}  // namespace corvane
