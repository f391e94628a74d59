#pragma once
// The X11 CLIPBOARD selection, owned by a thread of our own: a hidden window on a
// connection of its own answers other programs' requests (TARGETS, TIMESTAMP,
// UTF8_STRING, TEXT, STRING, with INCR for large texts) for as long as we hold the
// selection. Reading converts the selection on a second connection. Usable from any
// thread; calls are serialised inside.
#include <chrono>
#include <memory>
#include <string>
#include <variant>

namespace corvane::desktop {

struct ClipboardError {
    enum class Kind {
        no_text,     // nobody holds the selection, or the holder offers no text
        occupied,    // another program kept the selection when we tried to take it
        conversion,  // the holder's bytes are not text in the encoding it named
        other,       // anything else; `detail` says what
    };
    Kind kind = Kind::other;
    std::string detail;
};

template <class T>
using ClipboardResult = std::variant<T, ClipboardError>;

struct ClipboardTimes {
    // How long a reader waits for the holder's answer (and for each INCR piece).
    std::chrono::milliseconds answer{2000};
    // An INCR transfer whose reader stops taking pieces is dropped after this long.
    std::chrono::milliseconds stalled_transfer{10000};
};

class X11Clipboard {
public:
    // Connects to $DISPLAY (twice: one connection for the owner thread, one for reading)
    // and starts the owner thread.
    static ClipboardResult<std::unique_ptr<X11Clipboard>> open(ClipboardTimes times = {});
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Takes the selection with this text; returns once the server has made us the owner,
    // without waiting for anyone to read it. Success is the monostate.
    ClipboardResult<std::monostate> set_text(std::string text);

    // The selection's text, as UTF-8.
    ClipboardResult<std::string> text();

private:
    struct Impl;
    explicit X11Clipboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::desktop
