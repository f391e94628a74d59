// Choosing the window method, the KWin script's report, and the KWin method against a
// fake KWin on a private bus that runs the script by calling back.
#include "automations/os/active_window.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "automations/os/bus.hpp"
#include "support/session_bus.hpp"

namespace corvane::automations::os {
namespace {

// The cases expect that an unset WAYLAND_DISPLAY picks X11 whatever the desktop is, and that an
// empty one picks nothing. Under Wayland only a desktop value with a KDE part picks KWin, and a
// lower-case kde inside a colon-separated list counts too. A value starting with a byte that is
// not valid UTF-8 gives none.
TEST(WindowMethodTest, FromTheEnvironment) {
    struct Case {
        const char* wayland;
        const char* desktop;
        WindowMethod method;
    };
    const std::vector<Case> cases = {
        {nullptr, "KDE", WindowMethod::x11},
        {"", nullptr, WindowMethod::none},
        {"wayland-0", "GNOME", WindowMethod::none},
        {"wayland-0", "plasma:kde", WindowMethod::kwin},
        {"wayland-0", "KDE", WindowMethod::kwin},
        {"wayland-0",
         "\xff"
         "KDE",
         WindowMethod::none},
    };
    // The message names the desktop, or "(unset)" for a null one, because streaming a null char
    // pointer is not allowed.
    for (const auto& c : cases)
        EXPECT_EQ(window_method(c.wayland, c.desktop), c.method) << (c.desktop ? c.desktop : "(unset)");
}

// Surrounding blanks and a single leading plus are accepted. A minus sign, trailing junk, a bare
// plus and anything above 4294967295 (2^32 − 1) give nullopt.
TEST(ReportTest, ReadsAnUnsigned32BitNumber) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> pid;
    };
    const std::vector<Case> cases = {
        {" 4242 ", 4242},
        {"+7", 7},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"-1", std::nullopt},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"12a", std::nullopt},
        {"+", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_report(c.text), c.pid) << c.text;
}

// The script takes activeWindow, falling back to activeClient. It calls Report at the given bus
// name with the window's pid as a string, or an empty string when no window is active.
TEST(ScriptTest, TwoLinesCallingUsBack) {
    EXPECT_EQ(kwin_script(":1.42"),
              "var w = workspace.activeWindow || workspace.activeClient;\n"
              "callDBus(\":1.42\", \"/space/corvane/active\", \"space.corvane.Active\", \"Report\", "
              "w ? String(w.pid) : \"\");\n");
}

// KWin's scripting service: loads a script file and, when it runs, reports `pid` to the
// connection the script names, as the real script would.
class FakeKwin {
public:
    // The text reported when run is called. nullopt sends no Report at all, which is a different
    // case from reporting an empty string.
    std::optional<std::string> pid = "4242";
    // Makes loadScript answer with an error instead of a script id.
    bool load_fails = false;
    std::optional<std::string> intruder;  // a report sent first from another connection

    // Claims org.kde.KWin on the test bus. The RequestName reply and any error are thrown away.
    FakeKwin() {
        connection_ = open_connection();
        other_ = open_connection();  // made here: the filter runs on GDBus's one worker thread
        GError* err = nullptr;
        GVariant* r = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.kde.KWin", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
        if (r) g_variant_unref(r);
        g_clear_error(&err);
        // The filter is added last, once both connections exist, because handle may send on other_
        // as soon as a call arrives.
        filter_ = g_dbus_connection_add_filter(connection_, &FakeKwin::filter, this, nullptr);
    }
    // The filter is removed before the connections are closed, so handle cannot run against a
    // connection being torn down.
    ~FakeKwin() {
        g_dbus_connection_remove_filter(connection_, filter_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_dbus_connection_close_sync(other_, nullptr, nullptr);
        g_object_unref(other_);
    }

    // Each getter copies under the mutex, because handle writes these fields on GDBus's worker
    // thread while the test thread reads them.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::string script() {
        std::lock_guard lock(mutex_);
        return script_;
    }
    std::string script_path() {
        std::lock_guard lock(mutex_);
        return path_;
    }

private:
    // Gives the caller a separately owned connection (released from session_bus's holder and
    // unreferenced in the destructor). It returns nullptr when session_bus reports failure.
    static GDBusConnection* open_connection() {
        auto c = session_bus();
        return c.ok() ? c.value().release() : nullptr;
    }

    // Outgoing traffic and incoming non-calls pass through untouched. Every incoming method call
    // is answered by handle and then dropped: a GDBus filter owns the message it is given, so it
    // unrefs it and returns nullptr.
    static GDBusMessage* filter(GDBusConnection* c, GDBusMessage* m, gboolean incoming, gpointer self) {
        if (!incoming || g_dbus_message_get_message_type(m) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return m;
        static_cast<FakeKwin*>(self)->handle(c, m);
        g_object_unref(m);
        return nullptr;
    }

    // Sends a one-way Report(s) call to the named connection without waiting for a reply, as
    // callDBus in a script does.
    void report(GDBusConnection* from, const char* to, const std::string& text) {
        GDBusMessage* call =
            g_dbus_message_new_method_call(to, "/space/corvane/active", "space.corvane.Active", "Report");
        g_dbus_message_set_body(call, g_variant_new("(s)", text.c_str()));
        g_dbus_connection_send_message(from, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(call);
    }

    // Logs "object member" for every call, then mimics KWin's scripting service. unloadScript
    // always answers true, and loadScript reads the named file and answers script id 7. run on
    // /Scripting/Script7 reports to the caller's unique name, and anything else gets
    // UnknownMethod.
    void handle(GDBusConnection* c, GDBusMessage* m) {
        const std::string member = g_dbus_message_get_member(m);
        const std::string object = g_dbus_message_get_path(m);
        const char* sender = g_dbus_message_get_sender(m);
        GDBusMessage* reply = nullptr;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(object + " " + member);
        }
        if (member == "unloadScript") {
            reply = g_dbus_message_new_method_reply(m);
            g_dbus_message_set_body(reply, g_variant_new("(b)", TRUE));
        } else if (member == "loadScript") {
            if (load_fails) {
                reply = g_dbus_message_new_method_error_literal(m, "org.kde.Failed", "no scripting");
            } else {
                const char* path = nullptr;
                // Only the first string, the file path, is kept; passing nullptr skips the second.
                g_variant_get(g_dbus_message_get_body(m), "(&s&s)", &path, nullptr);
                // The file is read during the call, because the caller removes it later and the
                // tests check that it is gone.
                std::ifstream in(path);
                std::stringstream text;
                text << in.rdbuf();
                {
                    std::lock_guard lock(mutex_);
                    path_ = path;
                    script_ = text.str();
                }
                reply = g_dbus_message_new_method_reply(m);
                // Script id 7 is why run is only answered on /Scripting/Script7.
                g_dbus_message_set_body(reply, g_variant_new("(i)", 7));
            }
        } else if (member == "run" && object == "/Scripting/Script7") {
            reply = g_dbus_message_new_method_reply(m);
            // The intruder's report goes out first and from a different connection. The code under
            // test must therefore check who sent a Report and keep waiting for the real one.
            if (intruder) report(other_, sender, *intruder);
            // Both reports are sent before the reply to run, so they can arrive before run
            // returns.
            if (pid) report(c, sender, *pid);
        } else {
            reply = g_dbus_message_new_method_error_literal(m, "org.freedesktop.DBus.Error.UnknownMethod", "no");
        }
        g_dbus_connection_send_message(c, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
    }

    GDBusConnection* connection_ = nullptr;
    GDBusConnection* other_ = nullptr;
    guint filter_ = 0;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::string script_, path_;
};

// Each test gets a private session bus. The second KwinTimes value is the wait for a report, which
// tests shorten when no report will come.
class Kwin : public ::testing::Test {
protected:
    test::SessionBus bus;
    KwinTimes quick{std::chrono::milliseconds(2000), std::chrono::milliseconds(1500)};
};

// unloadScript is expected both before loading, to clear a leftover script, and after running. The
// script file is named after this process's pid.
TEST_F(Kwin, ScriptReportsThePid) {
    FakeKwin kwin;
    EXPECT_EQ(kwin_active_pid(quick), 4242u);
    EXPECT_EQ(kwin.calls(), (std::vector<std::string>{"/Scripting unloadScript", "/Scripting loadScript",
                                                      "/Scripting/Script7 run", "/Scripting unloadScript"}));
    EXPECT_NE(kwin.script().find("callDBus(\":"), std::string::npos);
    const std::filesystem::path path = kwin.script_path();
    EXPECT_EQ(path.filename(), "corvane-active-" + std::to_string(::getpid()) + ".js");
    // The script file and the folder holding it are both gone after the call.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

// An empty report counts as no window, just like no report. With no report the call only ends when
// quick.report runs out, which is shortened to 200 ms.
TEST_F(Kwin, NoReportOrAnEmptyOne) {
    FakeKwin kwin;
    kwin.pid = "";
    EXPECT_EQ(kwin_active_pid(quick), std::nullopt);
    kwin.pid.reset();
    quick.report = std::chrono::milliseconds(200);
    EXPECT_EQ(kwin_active_pid(quick), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(kwin.script_path()));
}

// A failed load skips run, but the closing unloadScript is still sent and the file is still
// removed.
TEST_F(Kwin, LoadFailingStillCleansUp) {
    FakeKwin kwin;
    kwin.load_fails = true;
    EXPECT_EQ(kwin_active_pid(quick), std::nullopt);
    EXPECT_EQ(kwin.calls(), (std::vector<std::string>{"/Scripting unloadScript", "/Scripting loadScript",
                                                      "/Scripting unloadScript"}));
    EXPECT_FALSE(std::filesystem::exists(kwin.script_path()));
}

// With the intruder's "1" sent first, the answer is still 4242. When only the intruder reports,
// the wait runs out and gives nullopt, so a report from another connection is never taken as the
// answer.
TEST_F(Kwin, ReportsFromOtherConnectionsAreRefused) {
    FakeKwin kwin;
    kwin.intruder = "1";
    EXPECT_EQ(kwin_active_pid(quick), 4242u);
    kwin.pid.reset();
    quick.report = std::chrono::milliseconds(300);
    EXPECT_EQ(kwin_active_pid(quick), std::nullopt);
}

}  // namespace
}  // namespace corvane::automations::os
