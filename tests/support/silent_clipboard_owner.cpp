/*
 * Takes the X CLIPBOARD selection with an unmapped 1x1 window on its own xcb connection and then
 * never replies to requests for it. The constructor connects to the display that DISPLAY names,
 * creates the window, claims the selection and confirms the claim by asking the server who owns
 * it. wait_for_request only drains events to notice that a SelectionRequest has arrived.
 */
#include "support/silent_clipboard_owner.hpp"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace corvane::test {

struct SilentClipboardOwner::X {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
};

SilentClipboardOwner::SilentClipboardOwner() : x_(std::make_unique<X>()) {
    x_->connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x_->connection)) {
        xcb_disconnect(x_->connection);
        throw std::runtime_error("no X display");
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_->connection)).data;
    x_->window = xcb_generate_id(x_->connection);
    xcb_create_window(x_->connection, XCB_COPY_FROM_PARENT, x_->window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const char* name = "CLIPBOARD";
    auto* atom = xcb_intern_atom_reply(
        x_->connection, xcb_intern_atom(x_->connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    if (!atom) throw std::runtime_error("no CLIPBOARD atom");
    xcb_set_selection_owner(x_->connection, x_->window, atom->atom, XCB_CURRENT_TIME);
    auto* owner =
        xcb_get_selection_owner_reply(x_->connection, xcb_get_selection_owner(x_->connection, atom->atom), nullptr);
    // set_selection_owner returns no reply of its own, so ownership is confirmed by reading the
    // owner back and comparing it with this window.
    const bool taken = owner && owner->owner == x_->window;
    std::free(owner);
    std::free(atom);
    if (!taken) throw std::runtime_error("the clipboard could not be taken");
}

SilentClipboardOwner::~SilentClipboardOwner() {
    xcb_destroy_window(x_->connection, x_->window);
    xcb_disconnect(x_->connection);
}

bool SilentClipboardOwner::wait_for_request() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_->connection)) {
            // Masking off the top bit, which marks events sent with SendEvent, lets such a request
            // count too. Every other event is dropped unanswered.
            const bool request = (event->response_type & 0x7f) == XCB_SELECTION_REQUEST;
            std::free(event);
            if (request) return true;
        }
        // xcb_poll_for_event never blocks, so the loop sleeps 2 ms between rounds until the
        // 10-second deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace corvane::test
