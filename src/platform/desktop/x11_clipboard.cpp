/*
 * Implements the X11 CLIPBOARD over two XCB connections, each with a 1x1 input-only,
 * override-redirect window. set_text stores the text under state_mutex, takes ownership on the
 * owner connection and wakes the owner thread, whose run loop answers selection requests and
 * clears and hands out INCR pieces for large texts. text() converts the selection onto the reader
 * window, trying UTF8_STRING and then STRING, and collects the property, piece by piece when it
 * arrives as INCR. Public calls are serialised by op_mutex; the owner thread shares only offered
 * and owned_since with callers.
 */
#include "platform/desktop/x11_clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/log.hpp"
#include "platform/text/text.hpp"

namespace corvane::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// A reader never keeps more than this of someone else's clipboard.
constexpr std::size_t kMaxText = 64u << 20;
// Texts above this go out in INCR pieces of this size.
constexpr std::size_t kPiece = 256u << 10;

ClipboardError other(std::string detail) { return {ClipboardError::Kind::other, std::move(detail)}; }
ClipboardError lost_connection() { return other("the connection to the X server was lost"); }

// Filled once in X11Clipboard::open on the reader connection; atoms are server-wide, so the same
// values serve the owner connection.
struct Atoms {
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t timestamp = XCB_NONE;
    xcb_atom_t utf8 = XCB_NONE;
    xcb_atom_t text = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    xcb_atom_t reply_property = XCB_NONE;  // where converted selections are delivered to us
    xcb_atom_t stamp_property = XCB_NONE;  // touched to learn the server's time
};

// A blocking roundtrip; with only_if_exists 0 the server creates the atom when needed. A failed
// request gives XCB_NONE.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_NONE;
    xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// One X connection with a hidden window of its own.
struct Display {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = XCB_NONE;

    // xcb_connect returns a connection object even on failure, so any non-null `c` is
    // disconnected; the window goes first while the connection still works.
    ~Display() {
        if (!c) return;
        if (window != XCB_NONE) xcb_destroy_window(c, window);
        xcb_disconnect(c);
    }

    std::optional<ClipboardError> open(std::uint32_t event_mask) {
        int screen_number = 0;
        c = xcb_connect(nullptr, &screen_number);
        if (int err = xcb_connection_has_error(c)) {
            const char* display = std::getenv("DISPLAY");
            return other(display && *display ? "couldn't connect to the X display " + std::string(display) +
                                                   " (error " + std::to_string(err) + ")"
                                             : std::string("no X display is set (DISPLAY is empty)"));
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // Steps to the screen that DISPLAY selected; running out of screens leaves `rem` at zero.
        for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) return other("the X display has no screen");
        window = xcb_generate_id(c);
        // XCB takes values in ascending bit order of the mask, and override-redirect's bit is
        // below the event mask's, so this order must stay.
        const std::uint32_t values[] = {1, event_mask};  // override-redirect, event mask
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_flush(c);
        return std::nullopt;
    }

    bool broken() const { return xcb_connection_has_error(c) != 0; }
};

// Waits on `c` for an event that `match` accepts (other events are dropped) until
// `deadline`. Returns it (to be freed with std::free) or nullptr.
xcb_generic_event_t* wait_event(xcb_connection_t* c, Clock::time_point deadline,
                                const std::function<bool(xcb_generic_event_t*)>& match) {
    for (;;) {
        // Events xcb has already read sit in its queue where poll() on the socket cannot see them,
        // so the queue is drained first. Unmatched events are freed and lost to later waits.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            if (match(ev)) return ev;
            std::free(ev);
        }
        if (xcb_connection_has_error(c)) return nullptr;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return nullptr;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        // The poll result is not checked: the loop re-drains the queue and recomputes the time
        // left either way.
        poll(&p, 1, static_cast<int>(left));
    }
}

// Clears the bit that marks events delivered through SendEvent, so a holder's SelectionNotify
// matches like a server-made one.
int kind(const xcb_generic_event_t* ev) { return ev->response_type & 0x7f; }

struct Property {
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};

// Reads a whole property in pieces, then deletes it (which, in an INCR transfer,
// asks the holder for the next piece).
std::optional<Property> take_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      std::size_t limit) {
    Property result;
    std::uint32_t offset = 0;  // in 32-bit units
    for (;;) {
        // Asks for up to 1 << 20 32-bit units (4 MiB) at a time; `offset` advances by the bytes
        // read divided by four. Example: a first reply of 4194304 bytes moves offset to 1048576.
        auto cookie = xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 20);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
        if (!reply) return std::nullopt;
        result.type = reply->type;
        result.format = reply->format;
        int len = xcb_get_property_value_length(reply);
        std::uint32_t after = reply->bytes_after;
        if (len > 0) result.bytes.append(static_cast<const char*>(xcb_get_property_value(reply)), len);
        std::free(reply);
        // Checked after appending, so a read stops at the first chunk past the limit, and then the
        // property is left in place.
        if (result.bytes.size() > limit) return std::nullopt;
        if (after == 0 || len <= 0) break;
        offset += static_cast<std::uint32_t>(len) / 4;
    }
    // Deleted only after the last chunk; in an INCR transfer this deletion is the holder's cue to
    // write the next piece.
    xcb_delete_property(c, window, property);
    xcb_flush(c);
    return result;
}

std::string latin1_to_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            // Example: Latin-1 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xc0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3f));
        }
    }
    return out;
}

// STRING is Latin-1: characters beyond it become "?".
std::string utf8_to_latin1(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte decides how many bytes the character takes; `n` is clipped so a truncated
        // sequence at the end never reads past `s`.
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : 4;
        n = std::min(n, s.size() - i);
        if (n == 1) out += static_cast<char>(b);
        else if (n == 2 && b <= 0xc3) out += static_cast<char>(((b & 0x1f) << 6) | (s[i + 1] & 0x3f));
        else out += '?';
        i += n;
    }
    return out;
}

}  // namespace

struct X11Clipboard::Impl {
    ClipboardTimes times;
    Display owner;   // used by the owner thread (and briefly by set_text)
    Display reader;  // used by callers, under op_mutex
    Atoms atoms;
    // Shrunk in open when the owner connection's maximum request is smaller.
    std::size_t piece = kPiece;
    // Non-blocking; read end polled by run, write end used by wake_owner.
    int wake_pipe[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::thread thread;

    std::mutex op_mutex;  // one set_text or text() at a time

    std::mutex state_mutex;                      // what we offer, shared with the owner thread
    // Held by shared_ptr so a request or INCR transfer keeps serving its own snapshot even when
    // set_text replaces the text meanwhile.
    std::shared_ptr<const std::string> offered;  // null while we do not hold the selection
    // The server time of taking ownership, given out as the TIMESTAMP target.
    xcb_timestamp_t owned_since = XCB_CURRENT_TIME;

    // Owner-thread state: INCR transfers in progress.
    struct Transfer {
        xcb_window_t window;
        xcb_atom_t property;
        xcb_atom_t type;
        std::shared_ptr<const std::string> data;
        std::size_t sent = 0;
        Clock::time_point last_move;
    };
    // Touched only by the owner thread, so it needs no lock.
    std::vector<Transfer> transfers;

    ~Impl() {
        if (thread.joinable()) {
            // The flag is set before the wake byte so the woken loop sees it; the join finishes
            // before the Display members are destroyed after this body, so the thread never uses a
            // closed connection.
            stopping = true;
            wake_owner();
            thread.join();
        }
        for (int fd : wake_pipe)
            if (fd >= 0) close(fd);
    }

    // The owner thread may be asleep in poll() while another thread moved its events into
    // xcb's queue; a byte on the pipe makes it look at the queue again.
    void wake_owner() {
        char b = 1;
        // With the pipe non-blocking a full pipe drops the byte, which is harmless because one
        // pending byte already wakes poll().
        [[maybe_unused]] ssize_t n = write(wake_pipe[1], &b, 1);
    }

    // ---- owner thread ----

    void run() {
        const int xfd = xcb_get_file_descriptor(owner.c);
        while (!stopping) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(owner.c)) {
                try {
                    handle(ev);
                } catch (const std::exception& e) {
                    log::error("clipboard", "{}", e.what());
                }
                std::free(ev);
            }
            // On a broken owner connection the offer is dropped and the thread ends; later
            // set_text calls then report the lost connection.
            if (owner.broken()) {
                std::lock_guard lock(state_mutex);
                offered.reset();
                return;
            }
            // Flushes replies written by handlers before sleeping.
            xcb_flush(owner.c);
            drop_stalled_transfers();
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
            // Sleeps without limit while no transfers run; with transfers it wakes at least every
            // second so stalled ones get dropped.
            poll(fds, 2, transfers.empty() ? -1 : 1000);
            if (fds[1].revents & POLLIN) {
                char buf[64];
                // Drains the wake bytes so the next poll() does not return at once.
                [[maybe_unused]] ssize_t n = read(wake_pipe[0], buf, sizeof buf);
            }
        }
    }

    void handle(xcb_generic_event_t* ev) {
        switch (kind(ev)) {
            case XCB_SELECTION_REQUEST:
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(ev));
                break;
            case XCB_SELECTION_CLEAR:
                cleared(*reinterpret_cast<xcb_selection_clear_event_t*>(ev));
                break;
            case XCB_PROPERTY_NOTIFY:
                next_piece(*reinterpret_cast<xcb_property_notify_event_t*>(ev));
                break;
            default:
                break;
        }
    }

    void cleared(const xcb_selection_clear_event_t& ev) {
        if (ev.selection != atoms.clipboard) return;
        // A clear may be stale when set_text took the selection back meanwhile; ask the server.
        auto cookie = xcb_get_selection_owner(owner.c, atoms.clipboard);
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(owner.c, cookie, nullptr);
        bool still_ours = reply && reply->owner == owner.window;
        std::free(reply);
        if (still_ours) return;
        std::lock_guard lock(state_mutex);
        offered.reset();
    }

    void answer(const xcb_selection_request_event_t& req) {
        // Obsolete clients leave the property empty and mean the target's name.
        xcb_atom_t property = req.property == XCB_NONE ? req.target : req.property;
        std::shared_ptr<const std::string> text;
        xcb_timestamp_t since;
        {
            // Copies the offer under the lock and serves outside it, so set_text never waits on a
            // slow request.
            std::lock_guard lock(state_mutex);
            text = offered;
            since = owned_since;
        }
        // Requests for another selection, another owner window, or while nothing is offered are
        // refused.
        bool served = text && req.selection == atoms.clipboard && req.owner == owner.window &&
                      serve(req.requestor, property, req.target, text, since);

        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = req.time;
        n.requestor = req.requestor;
        n.selection = req.selection;
        n.target = req.target;
        // A property of None in the notification tells the requestor its request was refused.
        n.property = served ? property : XCB_NONE;
        // xcb_send_event always sends a 32-byte event, so the notification is copied into a zeroed
        // buffer of that size.
        char event[32] = {};
        std::memcpy(event, &n, sizeof n);
        xcb_send_event(owner.c, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, event);
        xcb_flush(owner.c);
    }

    bool serve(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target,
               const std::shared_ptr<const std::string>& text, xcb_timestamp_t since) {
        if (target == atoms.targets) {
            const xcb_atom_t offered_targets[] = {atoms.targets, atoms.timestamp, atoms.utf8, atoms.text,
                                                  XCB_ATOM_STRING};
            // Lists the five targets serve answers; any other target reaches the refusal below.
            xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                std::size(offered_targets), offered_targets);
            return true;
        }
        if (target == atoms.timestamp) {
            xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &since);
            return true;
        }
        std::shared_ptr<const std::string> data;
        xcb_atom_t type;
        // TEXT is answered with UTF-8 bytes typed UTF8_STRING.
        if (target == atoms.utf8 || target == atoms.text) {
            data = text;
            type = atoms.utf8;
        } else if (target == XCB_ATOM_STRING) {
            // Converted afresh for each STRING request.
            data = std::make_shared<const std::string>(utf8_to_latin1(*text));
            type = XCB_ATOM_STRING;
        } else {
            return false;
        }
        // With the default piece of 256 KiB, texts up to that size go out in a single property
        // write.
        if (data->size() <= piece) {
            xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                                static_cast<std::uint32_t>(data->size()), data->data());
            return true;
        }
        // Too big for one request: announce the size and hand out pieces each time the
        // reader deletes the property.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Selects property changes on the requestor's window, so its deletions arrive here as
        // PropertyNotify events; the mask belongs to this connection only.
        xcb_change_window_attributes(owner.c, requestor, XCB_CW_EVENT_MASK, &mask);
        // Sizes above UINT32_MAX are announced as UINT32_MAX.
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data->size(), UINT32_MAX));
        xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, requestor, property, atoms.incr, 32, 1, &size);
        // A new request to the same window and property replaces any unfinished transfer there.
        std::erase_if(transfers, [&](const Transfer& t) { return t.window == requestor && t.property == property; });
        transfers.push_back({requestor, property, type, std::move(data), 0, Clock::now()});
        return true;
    }

    void next_piece(const xcb_property_notify_event_t& ev) {
        // Only a deletion means the reader took the last piece and wants the next one.
        if (ev.state != XCB_PROPERTY_DELETE) return;
        auto it = std::find_if(transfers.begin(), transfers.end(),
                               [&](const Transfer& t) { return t.window == ev.window && t.property == ev.atom; });
        if (it == transfers.end()) return;
        const std::size_t left = it->data->size() - it->sent;
        // Example: 600 KiB with 256 KiB pieces goes out as 256, 256 and 88 KiB, then a zero-length
        // piece once `left` is 0.
        const std::size_t n = std::min(left, piece);
        xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, it->window, it->property, it->type, 8,
                            static_cast<std::uint32_t>(n), it->data->data() + it->sent);
        it->sent += n;
        it->last_move = Clock::now();
        if (n == 0) finish(it);  // the empty piece ends the transfer
        xcb_flush(owner.c);
    }

    // Stops watching the window only when no other transfer still uses it.
    void finish(std::vector<Transfer>::iterator it) {
        xcb_window_t window = it->window;
        transfers.erase(it);
        bool more =
            std::any_of(transfers.begin(), transfers.end(), [&](const Transfer& t) { return t.window == window; });
        if (!more) {
            const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(owner.c, window, XCB_CW_EVENT_MASK, &none);
        }
    }

    void drop_stalled_transfers() {
        auto now = Clock::now();
        for (auto it = transfers.begin(); it != transfers.end();) {
            if (now - it->last_move > times.stalled_transfer) {
                finish(it);
                // finish invalidates iterators, so the scan restarts from the beginning.
                it = transfers.begin();
            } else {
                ++it;
            }
        }
    }

    // ---- callers ----

    // The server's current time, learnt from a property change on our reading window.
    xcb_timestamp_t server_time() {
        // Appending zero bytes leaves the property unchanged yet makes the server send a
        // PropertyNotify carrying its current time.
        xcb_change_property(reader.c, XCB_PROP_MODE_APPEND, reader.window, atoms.stamp_property, XCB_ATOM_INTEGER, 32,
                            0, nullptr);
        xcb_flush(reader.c);
        xcb_generic_event_t* ev = wait_event(reader.c, Clock::now() + times.answer, [&](xcb_generic_event_t* e) {
            if (kind(e) != XCB_PROPERTY_NOTIFY) return false;
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
            return p->window == reader.window && p->atom == atoms.stamp_property;
        });
        // Falls back to CurrentTime when no notification arrives within times.answer.
        if (!ev) return XCB_CURRENT_TIME;
        xcb_timestamp_t t = reinterpret_cast<xcb_property_notify_event_t*>(ev)->time;
        std::free(ev);
        return t;
    }

    ClipboardResult<std::monostate> set_text(std::string text) {
        if (owner.broken() || reader.broken()) return lost_connection();
        xcb_timestamp_t now = server_time();
        {
            std::lock_guard lock(state_mutex);
            offered = std::make_shared<const std::string>(std::move(text));
            owned_since = now;
        }
        xcb_set_selection_owner(owner.c, owner.window, atoms.clipboard, now);
        auto cookie = xcb_get_selection_owner(owner.c, atoms.clipboard);
        // Blocking roundtrip that shows whether the server made us the owner; another client may
        // have won with a later time.
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(owner.c, cookie, nullptr);
        // Called before the result is checked, because this roundtrip on the owner connection may
        // have moved the owner thread's events into xcb's queue.
        wake_owner();
        if (!reply) return lost_connection();
        bool ours = reply->owner == owner.window;
        std::free(reply);
        // Without ownership nothing is offered, so later requests are refused.
        if (!ours) {
            std::lock_guard lock(state_mutex);
            offered.reset();
            return ClipboardError{ClipboardError::Kind::occupied, {}};
        }
        return std::monostate{};
    }

    ClipboardResult<std::string> text() {
        if (reader.broken()) return lost_connection();
        // Forget answers that came too late for an earlier read.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(reader.c)) std::free(ev);

        auto cookie = xcb_get_selection_owner(reader.c, atoms.clipboard);
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(reader.c, cookie, nullptr);
        if (!reply) return lost_connection();
        // No owner at all gives no_text without any conversion.
        bool held = reply->owner != XCB_NONE;
        std::free(reply);
        if (!held) return ClipboardError{ClipboardError::Kind::no_text, {}};

        // When we hold the selection ourselves, the request still works: the owner thread answers
        // it on the other connection.
        for (xcb_atom_t target : {atoms.utf8, static_cast<xcb_atom_t>(XCB_ATOM_STRING)}) {
            xcb_convert_selection(reader.c, reader.window, atoms.clipboard, target, atoms.reply_property,
                                  XCB_CURRENT_TIME);
            xcb_flush(reader.c);
            xcb_generic_event_t* ev = wait_event(reader.c, Clock::now() + times.answer, [&](xcb_generic_event_t* e) {
                if (kind(e) != XCB_SELECTION_NOTIFY) return false;
                auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
                return n->requestor == reader.window && n->selection == atoms.clipboard && n->target == target;
            });
            // No matching notification within times.answer.
            if (!ev)
                return reader.broken() ? lost_connection() : other("the program holding the clipboard did not answer");
            xcb_atom_t delivered = reinterpret_cast<xcb_selection_notify_event_t*>(ev)->property;
            std::free(ev);
            if (delivered == XCB_NONE) continue;  // refused; try the next target

            // This read also deletes the property; for an INCR answer that deletion starts the
            // transfer of pieces.
            auto prop = take_property(reader.c, reader.window, atoms.reply_property, kMaxText);
            if (!prop) return reader.broken() ? lost_connection() : other("the clipboard text is too large");
            if (prop->type == atoms.incr) {
                auto whole = take_pieces();
                if (auto* err = std::get_if<ClipboardError>(&whole)) return *err;
                prop = std::move(std::get<Property>(whole));
            }
            // Some holders answer every target with what they have (an image, say).
            if (!prop->bytes.empty() && !is_text(prop->type)) continue;
            return decode(*prop);
        }
        // Reached when every target was refused or answered with non-text data.
        return ClipboardError{ClipboardError::Kind::no_text, {}};
    }

    // An INCR transfer: each deletion of our property asks for the next piece; an empty
    // piece ends it.
    ClipboardResult<Property> take_pieces() {
        Property whole;
        for (;;) {
            // Each new value of our property is a piece; take_property deletes it, which asks the
            // holder for the next.
            xcb_generic_event_t* ev = wait_event(reader.c, Clock::now() + times.answer, [&](xcb_generic_event_t* e) {
                if (kind(e) != XCB_PROPERTY_NOTIFY) return false;
                auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                return p->window == reader.window && p->atom == atoms.reply_property &&
                       p->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!ev)
                return reader.broken() ? lost_connection() : other("the program holding the clipboard stopped sending");
            std::free(ev);
            auto piece_read =
                take_property(reader.c, reader.window, atoms.reply_property, kMaxText - whole.bytes.size());
            if (!piece_read) return reader.broken() ? lost_connection() : other("the clipboard text is too large");
            // The zero-length piece ends the transfer; type and format are those of the last
            // non-empty piece.
            if (piece_read->bytes.empty()) return whole;
            whole.type = piece_read->type;
            whole.format = piece_read->format;
            whole.bytes += piece_read->bytes;
        }
    }

    bool is_text(xcb_atom_t type) const { return type == atoms.utf8 || type == atoms.text || type == XCB_ATOM_STRING; }

    static ClipboardResult<std::string> decode(Property& prop) {
        if (prop.bytes.empty()) return std::string();
        // Only 8-bit data is taken as text.
        if (prop.format != 8) return ClipboardError{ClipboardError::Kind::conversion, {}};
        if (prop.type == XCB_ATOM_STRING) return latin1_to_utf8(prop.bytes);
        // UTF8_STRING and TEXT answers are kept only when they pass text::is_utf8; failing ones
        // give a conversion error.
        if (!text::is_utf8(prop.bytes)) return ClipboardError{ClipboardError::Kind::conversion, {}};
        return std::move(prop.bytes);
    }
};

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Clipboard::~X11Clipboard() = default;

ClipboardResult<std::unique_ptr<X11Clipboard>> X11Clipboard::open(ClipboardTimes times) {
    auto impl = std::make_unique<Impl>();
    impl->times = times;
    // The owner window needs no event mask, because selection requests and clears reach the owner
    // regardless of it; the reader window selects property changes for server_time and INCR
    // pieces.
    if (auto err = impl->owner.open(XCB_EVENT_MASK_NO_EVENT)) return *err;
    if (auto err = impl->reader.open(XCB_EVENT_MASK_PROPERTY_CHANGE)) return *err;

    Atoms& a = impl->atoms;
    a.clipboard = intern(impl->reader.c, "CLIPBOARD");
    a.targets = intern(impl->reader.c, "TARGETS");
    a.timestamp = intern(impl->reader.c, "TIMESTAMP");
    a.utf8 = intern(impl->reader.c, "UTF8_STRING");
    a.text = intern(impl->reader.c, "TEXT");
    a.incr = intern(impl->reader.c, "INCR");
    a.reply_property = intern(impl->reader.c, "CORVANE_SELECTION");
    a.stamp_property = intern(impl->reader.c, "CORVANE_TIMESTAMP");
    // Only these four atoms are required; a failed lookup of any other leaves it at XCB_NONE.
    if (a.clipboard == XCB_NONE || a.utf8 == XCB_NONE || a.incr == XCB_NONE || a.reply_property == XCB_NONE)
        return other("couldn't look up the clipboard's atoms");

    // Pieces must fit one request of the owner's connection.
    std::size_t max_request = std::size_t{xcb_get_maximum_request_length(impl->owner.c)} * 4;
    if (max_request > 1024) impl->piece = std::min(kPiece, max_request - 1024);

    // Created before the thread starts, since run polls its read end from the start.
    if (pipe2(impl->wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return other("couldn't create a pipe");
    // Moving the unique_ptr into X11Clipboard does not move the Impl itself, so the pointer the
    // thread holds stays valid until the destructor joins it.
    Impl* raw = impl.get();
    try {
        impl->thread = std::thread([raw] { raw->run(); });
    } catch (const std::exception& e) {
        // On failure the thread is not joinable, so ~Impl skips the join and only closes the pipe.
        return other(std::string("couldn't start the clipboard thread: ") + e.what());
    }
    return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(impl)));
}

ClipboardResult<std::monostate> X11Clipboard::set_text(std::string text) {
    // Holding op_mutex keeps set_text and text() from using the reader connection at the same
    // time.
    std::lock_guard lock(impl_->op_mutex);
    return impl_->set_text(std::move(text));
}

ClipboardResult<std::string> X11Clipboard::text() {
    std::lock_guard lock(impl_->op_mutex);
    return impl_->text();
}

}  // namespace corvane::desktop
