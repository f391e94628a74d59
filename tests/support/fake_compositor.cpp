/*
 * Runs a Wayland display on its own thread that offers wl_seat and, when asked, the idle notifier.
 * The test's thread gives commands through an atomic integer and an eventfd watched by the
 * display's event loop. send stores the command and then writes the eventfd, and on the server
 * thread on_command takes the command and acts on it. The time-outs clients request are kept under
 * a mutex, so requested can read them from the test's thread.
 */
#include "support/fake_compositor.hpp"

#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-server.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ext-idle-notify-v1-server-protocol.h"

namespace corvane::test {

struct FakeCompositor::Impl {
    wl_display* display = nullptr;
    int wake = -1;  // eventfd: the test's commands
    // 1 sends idled, 2 sends resumed and 3 stops the loop; 0 means nothing is pending.
    std::atomic<int> command{0};
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<std::uint32_t> timeouts;
    std::vector<wl_resource*> notifications;  // touched on the server thread only
    std::optional<std::string> old_display, old_runtime;
};

namespace {

using Impl = FakeCompositor::Impl;

void notification_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct ext_idle_notification_v1_interface notification_impl { notification_destroy };

// Runs when a notification is destroyed, so on_command never sends to a resource that is gone.
void forget_notification(wl_resource* r) {
    auto* impl = static_cast<Impl*>(wl_resource_get_user_data(r));
    std::erase(impl->notifications, r);
}

void notifier_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
// The seat argument is ignored, so every notification hears every idle change.
void get_notification(wl_client* client, wl_resource* notifier, std::uint32_t id, std::uint32_t timeout, wl_resource*) {
    auto* impl = static_cast<Impl*>(wl_resource_get_user_data(notifier));
    wl_resource* r = wl_resource_create(client, &ext_idle_notification_v1_interface, 1, id);
    wl_resource_set_implementation(r, &notification_impl, impl, forget_notification);
    impl->notifications.push_back(r);
    // Only the time-outs are locked, because requested reads them from the test's thread.
    std::lock_guard lock(impl->mutex);
    impl->timeouts.push_back(timeout);
}
const struct ext_idle_notifier_v1_interface notifier_impl { notifier_destroy, get_notification };

void bind_notifier(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &ext_idle_notifier_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &notifier_impl, data, nullptr);
}

void seat_release(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
// The seat's requests that take an id create nothing.
void seat_nothing(wl_client*, wl_resource*, std::uint32_t) {}
const struct wl_seat_interface seat_impl { seat_nothing, seat_nothing, seat_nothing, seat_release };

void bind_seat(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &seat_impl, nullptr, nullptr);
}

int on_command(int fd, std::uint32_t, void* data) {
    auto* impl = static_cast<Impl*>(data);
    std::uint64_t n = 0;
    // Reading empties the eventfd's counter, so the fd stops being readable until the next send.
    if (::read(fd, &n, sizeof n) < 0) return 0;
    // Exchanging with 0 clears the command, so a wake with nothing new does nothing.
    const int command = impl->command.exchange(0);
    if (command == 3) {
        // Terminating makes wl_display_run return, which ends the thread the destructor joins.
        wl_display_terminate(impl->display);
        return 0;
    }
    for (wl_resource* r : impl->notifications) {
        if (command == 1) ext_idle_notification_v1_send_idled(r);
        if (command == 2) ext_idle_notification_v1_send_resumed(r);
    }
    // Flushing pushes the events to clients now, instead of at the loop's next turn.
    wl_display_flush_clients(impl->display);
    return 0;
}

void keep_env(std::optional<std::string>& saved, const char* name) {
    // A variable is saved only if it is set, so restore_env unsets the ones that were absent.
    if (const char* v = std::getenv(name)) saved = v;
}
void restore_env(const std::optional<std::string>& saved, const char* name) {
    if (saved) setenv(name, saved->c_str(), 1);
    else unsetenv(name);
}

}  // namespace

FakeCompositor::FakeCompositor(const std::filesystem::path& runtime_dir, bool idle_notifier)
    : impl_(std::make_unique<Impl>()) {
    keep_env(impl_->old_display, "WAYLAND_DISPLAY");
    keep_env(impl_->old_runtime, "XDG_RUNTIME_DIR");
    std::filesystem::create_directories(runtime_dir);
    std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);
    // The runtime directory is set first because wl_display_add_socket_auto creates its socket
    // under XDG_RUNTIME_DIR, and the name it returns becomes WAYLAND_DISPLAY.
    setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    impl_->display = wl_display_create();
    const char* socket = wl_display_add_socket_auto(impl_->display);
    if (!socket) throw std::runtime_error("no Wayland socket");
    setenv("WAYLAND_DISPLAY", socket, 1);
    wl_global_create(impl_->display, &wl_seat_interface, 1, nullptr, bind_seat);
    // impl_ becomes the global's data, which bind_notifier passes on as each resource's user data.
    if (idle_notifier) wl_global_create(impl_->display, &ext_idle_notifier_v1_interface, 1, impl_.get(), bind_notifier);
    impl_->wake = eventfd(0, EFD_CLOEXEC);
    wl_event_loop_add_fd(wl_display_get_event_loop(impl_->display), impl_->wake, WL_EVENT_READABLE, on_command,
                         impl_.get());
    impl_->thread = std::thread([d = impl_->display] { wl_display_run(d); });
}

namespace {
void send(FakeCompositor::Impl& impl, int command) {
    // The command is stored before the write, so the server finds it when the eventfd wakes it.
    impl.command = command;
    std::uint64_t one = 1;
    (void)::write(impl.wake, &one, sizeof one);
}
}  // namespace

FakeCompositor::~FakeCompositor() {
    send(*impl_, 3);
    // Joining before the display is destroyed means the server thread no longer touches it.
    impl_->thread.join();
    wl_display_destroy_clients(impl_->display);
    wl_display_destroy(impl_->display);
    ::close(impl_->wake);
    restore_env(impl_->old_display, "WAYLAND_DISPLAY");
    restore_env(impl_->old_runtime, "XDG_RUNTIME_DIR");
}

void FakeCompositor::idled() { send(*impl_, 1); }
void FakeCompositor::resumed() { send(*impl_, 2); }

std::vector<std::uint32_t> FakeCompositor::requested() const {
    std::lock_guard lock(impl_->mutex);
    // The time-outs are returned as a copy made under the lock, so the server thread can keep
    // adding while the test reads.
    return impl_->timeouts;
}

}  // namespace corvane::test
