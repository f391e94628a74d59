#pragma once
// A fake desktop portal on the session bus (a private dbus-daemon in tests): it owns
// "org.freedesktop.portal.Desktop" and answers the Settings interface's Read and ReadOne
// for "org.freedesktop.appearance" "color-scheme" from a value the test sets, and
// announces changes with SettingChanged. It answers from the calling thread's GLib
// context: the test pumps it while waiting.
#include <gio/gio.h>

#include <cstdint>

namespace corvane::test {

class FakePortal {
public:
    struct Options {
        std::uint32_t color_scheme = 0;
        bool read_one = true;  // false: an older portal with only Read
    };
    explicit FakePortal(Options options);
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    // Sets the value and announces it.
    void set_color_scheme(std::uint32_t value);
    // Announces a change of another setting, which must change nothing.
    void announce_other(const char* ns, const char* key, std::uint32_t value);

private:
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    Options options_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
};

}  // namespace corvane::test
