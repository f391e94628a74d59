#pragma once
// The notification thread's bookkeeping: which server notification shows each key, what
// each remembered notification does when used, and the invocations the server reported
// that have not run yet. Shared by the thread's loop and its signal handlers.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notify/service.hpp"

namespace corvane::notify {

struct Invocation {
    std::uint32_t id = 0;
    Target target;
    std::optional<std::uint64_t> button;  // none: the notification itself was clicked
};

class Live {
public:
    // Expired notifications stay usable; past this many, each expiry forgets the oldest.
    static constexpr std::size_t kMaxRemembered = 200;

    // The id shown under `key`, or 0.
    std::uint32_t replaces_id(const std::string& key) const;
    // A Show got `id` from the server (it asked to replace `replaced`).
    void shown(const std::string& key, std::uint32_t replaced, std::uint32_t id, Target target);
    // Forgets the key; the id it showed, if any, is to be closed.
    std::optional<std::uint32_t> close(const std::string& key);

    // The server's signals.
    void action_invoked(std::uint32_t id, std::string_view action_key);
    void closed(std::uint32_t id, std::uint32_t reason);

    std::vector<Invocation> take_pending();

    std::size_t remembered() const;

private:
    void forget_locked(std::uint32_t id);

    mutable std::mutex mutex_;
    std::vector<Invocation> pending_;
    std::map<std::string, std::uint32_t> keys_;
    std::map<std::uint32_t, Target> targets_;  // ordered: the smallest id goes first
};

}  // namespace corvane::notify
