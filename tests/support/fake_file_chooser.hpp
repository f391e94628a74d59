#pragma once
// A fake file-chooser portal on the session bus (a private dbus-daemon in tests): it owns
// "org.freedesktop.portal.Desktop", reports the FileChooser interface's version 3 and
// answers every OpenFile at once, as if the user had chosen the given addresses, through
// the request's Response signal. It answers on GDBus's worker thread, so a caller that
// waits on its main thread is answered too.
#include <gio/gio.h>

#include <mutex>
#include <string>
#include <vector>

namespace corvane::test {

class FakeFileChooser {
public:
    // `uris`: what every pick answers; empty: the user cancels.
    explicit FakeFileChooser(std::vector<std::string> uris);
    ~FakeFileChooser();
    FakeFileChooser(const FakeFileChooser&) = delete;
    FakeFileChooser& operator=(const FakeFileChooser&) = delete;

    // The titles of the picks asked for so far.
    std::vector<std::string> titles() const;

private:
    static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer self);
    GDBusMessage* handle(GDBusConnection* connection, GDBusMessage* message);

    std::vector<std::string> uris_;
    GDBusConnection* connection_ = nullptr;
    guint filter_id_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> titles_;
};

}  // namespace corvane::test
