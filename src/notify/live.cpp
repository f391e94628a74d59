/*
 * Keeps the notification thread's maps behind one mutex: `keys_` from a caller's key to the server
 * id showing it, `targets_` from id to what a click does, and the pending invocations. `shown`
 * records a new id and drops the target of the replaced one. `close` forgets only the key, so the
 * id's target stays usable until `closed` reports it. Signal handlers queue invocations, and
 * `take_pending` hands them over in one swap.
 */
#include "notify/live.hpp"

#include "notify/notify_call.hpp"

namespace corvane::notify {

namespace {
// The close reason for an expired notification; every other reason forgets the notification at
// once.
constexpr std::uint32_t kExpired = 1;
}

std::uint32_t Live::replaces_id(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(key);
    return it == keys_.end() ? 0 : it->second;
}

void Live::shown(const std::string& key, std::uint32_t replaced, std::uint32_t id, Target target) {
    std::lock_guard lock(mutex_);
    // 0 means nothing was replaced; when the server reuses the same id, the assignment below
    // overwrites its target.
    if (replaced != 0 && replaced != id) targets_.erase(replaced);
    keys_[key] = id;
    targets_[id] = std::move(target);
}

std::optional<std::uint32_t> Live::close(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(key);
    if (it == keys_.end()) return std::nullopt;
    std::uint32_t id = it->second;
    keys_.erase(it);
    return id;
}

void Live::action_invoked(std::uint32_t id, std::string_view action_key) {
    std::lock_guard lock(mutex_);
    auto it = targets_.find(id);
    if (it == targets_.end()) return;
    // "default" is a click on the notification itself; other keys go through `button_index`, and
    // any it cannot read are ignored.
    if (action_key == "default") {
        pending_.push_back({id, it->second, std::nullopt});
    } else if (auto index = button_index(action_key)) {
        pending_.push_back({id, it->second, index});
    }
}

void Live::closed(std::uint32_t id, std::uint32_t reason) {
    std::lock_guard lock(mutex_);
    if (reason != kExpired) {
        forget_locked(id);
    } else if (targets_.size() > kMaxRemembered) {
        forget_locked(targets_.begin()->first);
    }
}

void Live::forget_locked(std::uint32_t id) {
    targets_.erase(id);
    // Every key still pointing at the forgotten id is removed as well.
    std::erase_if(keys_, [id](const auto& entry) { return entry.second == id; });
}

std::vector<Invocation> Live::take_pending() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
}

std::size_t Live::remembered() const {
    std::lock_guard lock(mutex_);
    return targets_.size();
}

}  // namespace corvane::notify
