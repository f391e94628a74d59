/*
 * Starts a detached thread that opens its own Wayland connection with a private event queue, binds
 * the first seat and idle notifier the registry announces, and asks for an idle notification after
 * the given timeout. The notification callbacks write the start of the idle period into the
 * shared, mutex-guarded slot on idle and clear it on resume; idle_seconds reads that slot from any
 * thread. The starter waits on a promise for the thread to report whether setup worked. The thread
 * owns every Wayland object and destroys them once dispatching fails.
 */
#include "platform/desktop/wayland_idle.hpp"

#include <pthread.h>
#include <wayland-client.h>

#include <cstring>
#include <future>
#include <thread>

#include "ext-idle-notify-v1-client-protocol.h"

namespace corvane::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// Lives on the stack of run and is the user data of both listeners; it outlives dispatching
// because teardown happens only after the dispatch loop ends.
struct Listening {
    std::shared_ptr<IdleSlot> slot;
    std::chrono::milliseconds timeout{};
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
};

// Each global is bound at version 1, and only the first seat and first notifier are kept; later
// ones are ignored because of the null checks.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* l = static_cast<Listening*>(data);
    if (!l->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        l->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (!l->notifier && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
        l->notifier =
            static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener{on_global, on_global_remove};

void on_idled(void* data, ext_idle_notification_v1*) {
    auto* l = static_cast<Listening*>(data);
    const auto now = Clock::now();
    // The notification comes after `timeout` without input: the period began then.
    const auto since = now.time_since_epoch() >= l->timeout ? now - l->timeout : now;
    std::lock_guard lock(l->slot->mutex);
    l->slot->idle_since = since;
}
void on_resumed(void* data, ext_idle_notification_v1*) {
    auto* l = static_cast<Listening*>(data);
    std::lock_guard lock(l->slot->mutex);
    l->slot->idle_since.reset();
}
const ext_idle_notification_v1_listener notification_listener{on_idled, on_resumed};

void run(std::promise<bool> ready, std::shared_ptr<IdleSlot> slot, std::chrono::milliseconds timeout) {
    pthread_setname_np(pthread_self(), "wayland-idle");
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        ready.set_value(false);
        return;
    }
    // The wrapper puts the registry, and every object later created from it, on this private
    // queue, so only dispatching of `queue` delivers their events. The wrapper is not needed once
    // the registry exists.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    Listening l{std::move(slot), timeout, nullptr, nullptr};
    wl_registry_add_listener(registry, &registry_listener, &l);
    ext_idle_notification_v1* notification = nullptr;
    // One roundtrip delivers all globals announced so far, so seat and notifier are known after
    // it; missing either counts as failure.
    bool ok = wl_display_roundtrip_queue(display, queue) >= 0 && l.seat && l.notifier;
    if (ok) {
        notification =
            ext_idle_notifier_v1_get_idle_notification(l.notifier, static_cast<std::uint32_t>(timeout.count()), l.seat);
        ext_idle_notification_v1_add_listener(notification, &notification_listener, &l);
        (void)wl_display_flush(display);
    }
    // Set on every path exactly once, and before blocking in dispatch, so wayland_idle_start
    // returns while the thread is already listening.
    ready.set_value(ok);
    if (ok)
        while (wl_display_dispatch_queue(display, queue) >= 0) {}
    // Protocol objects are destroyed before the queue and the display they depend on.
    if (notification) ext_idle_notification_v1_destroy(notification);
    if (l.notifier) ext_idle_notifier_v1_destroy(l.notifier);
    if (l.seat) wl_seat_destroy(l.seat);
    wl_registry_destroy(registry);
    wl_event_queue_destroy(queue);
    wl_display_disconnect(display);
}

}  // namespace

// The thread holds its own shared_ptr to the slot, so the slot outlives whichever side finishes
// first. When `ready_wait` passes first, the thread keeps running but the caller gets null.
std::shared_ptr<IdleSlot> wayland_idle_start(std::chrono::milliseconds timeout, std::chrono::milliseconds ready_wait) {
    auto slot = std::make_shared<IdleSlot>();
    std::promise<bool> ready;
    std::future<bool> answer = ready.get_future();
    try {
        std::thread(run, std::move(ready), slot, timeout).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    if (answer.wait_for(ready_wait) != std::future_status::ready || !answer.get()) return nullptr;
    return slot;
}

// Example: idle_since 90.7 s before `now` gives 90; a `now` earlier than idle_since gives 0.
std::uint64_t idle_seconds(IdleSlot& slot, Clock::time_point now) {
    std::lock_guard lock(slot.mutex);
    if (!slot.idle_since || now < *slot.idle_since) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - *slot.idle_since).count());
}

}  // namespace corvane::desktop
