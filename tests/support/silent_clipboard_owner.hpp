#pragma once
// Another program on the X display that takes the clipboard and never answers a request
// for it: a reader in this process waits for it, holding the clipboard's lock, until
// the reader's own time-out. Needs DISPLAY (an Xvfb).
#include <memory>

namespace corvane::test {

class SilentClipboardOwner {
public:
    SilentClipboardOwner();
    ~SilentClipboardOwner();
    SilentClipboardOwner(const SilentClipboardOwner&) = delete;
    SilentClipboardOwner& operator=(const SilentClipboardOwner&) = delete;

    // True once someone has asked for the clipboard's contents (within 10 s).
    bool wait_for_request();

private:
    struct X;
    std::unique_ptr<X> x_;
};

}  // namespace corvane::test
