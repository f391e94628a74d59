// Button operations and the received-item commands as the user meets them: "Show in
// folder" against a fake file manager on a private bus (answering, too slow, absent),
// links and files through a stub opener, the page's open_received limited to received
// files.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "receive/open.hpp"
#include "receive/receive.hpp"
#include "support/session_bus.hpp"
#include "support/stub_opener.hpp"
#include "support/temp_home.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// org.freedesktop.FileManager1 on the session bus, on a thread of its own: records each
// ShowItems call and answers it after `delay`.
class FakeFileManager {
public:
    // Starts the loop thread and waits until it has asked for the name. It throws after 10s, so a
    // bus that never answers fails the test instead of hanging it.
    explicit FakeFileManager(std::chrono::milliseconds delay) : delay_(delay) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 10s, [&] { return owned_; })) throw std::runtime_error("no file manager name");
    }
    // Quitting the loop lets run() release its connection and context before the thread is joined.
    ~FakeFileManager() {
        g_main_loop_quit(loop_);
        thread_.join();
    }

    // Returns the first recorded call, or a one-element marker after 10s so that a comparison
    // fails with a readable value.
    std::vector<std::string> wait_for_call() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 10s, [&] { return !calls_.empty(); })) return {"(no call)"};
        return calls_.front();
    }

private:
    void run() {
        // A new context is made this thread's default, so the object registered below and the
        // timeout sources are dispatched by this thread's loop.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        GError* err = nullptr;
        // A connection of its own: the process-wide one would outlive this test's bus.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &err);
        g_free(address);
        // Describes the single method ShowItems, which takes an array of URIs and a startup id.
        static const char* xml =
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
            "</interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        // Only method calls are handled. this goes in as user data, which is how the lambda
        // without captures reaches called().
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
               GDBusMethodInvocation* invocation,
               gpointer self) { static_cast<FakeFileManager*>(self)->called(params, invocation); },
            nullptr,
            nullptr,
            {}};
        g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        // Claims the file manager's well-known name so that show_in_folder finds this object. The
        // constructor is released once the call returns.
        GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
        if (reply) g_variant_unref(reply);
        {
            std::lock_guard lock(mutex_);
            owned_ = true;
        }
        changed_.notify_all();
        // Blocks here until the destructor quits the loop.
        g_main_loop_run(loop_);
        g_dbus_node_info_unref(info);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    void called(GVariant* params, GDBusMethodInvocation* invocation) {
        GVariant* uris_v = nullptr;
        const gchar* startup = nullptr;
        // "@as" keeps the array as a GVariant, and "&s" borrows the startup string from params.
        g_variant_get(params, "(@as&s)", &uris_v, &startup);
        std::vector<std::string> call;
        gsize n = 0;
        const gchar** uris = g_variant_get_strv(uris_v, &n);
        for (gsize i = 0; i < n; ++i) call.emplace_back(uris[i]);
        // The startup id is added after the URIs, so a call for one file reads {uri, startup}.
        call.emplace_back(startup);
        g_free(uris);
        g_variant_unref(uris_v);
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        changed_.notify_all();
        // With no delay the call is answered at once.
        if (delay_ == 0ms) {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        // Too slow: answer only after the caller has given up.
        g_object_ref(invocation);
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay_.count()),
            [](gpointer inv) -> gboolean {
                auto* i = static_cast<GDBusMethodInvocation*>(inv);
                g_dbus_method_invocation_return_value(i, nullptr);
                return G_SOURCE_REMOVE;
            },
            invocation, nullptr);
    }

    std::chrono::milliseconds delay_;
    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool owned_ = false;
    std::vector<std::vector<std::string>> calls_;
};

// Each test gets its own home, a private session bus with no file manager unless it creates one,
// and a stub opener rooted in that home.
struct Operations : ::testing::Test {
    test::TempHome home;
    test::SessionBus bus;
    test::StubOpener opener{home.root()};

    // What was opened, sorted; `expected` first.
    std::vector<std::string> opened(std::vector<std::string> expected) { return opener.opened(std::move(expected)); }
};

}  // namespace

TEST(FileUri, KeepsSeparatorsAndEncodesTheRest) {
    // Slashes stay. The space becomes %20, ä its two UTF-8 bytes %C3%A4, and # becomes %23.
    EXPECT_EQ(receive::file_uri("/home/me/My Files/ä#1.txt"), "file:///home/me/My%20Files/%C3%A4%231.txt");
    // A literal percent sign is encoded too, so "%2F" in a name can't be read back as a slash.
    EXPECT_EQ(receive::file_uri("/a/b%2Fc"), "file:///a/b%252Fc");
}

TEST_F(Operations, ShowInFolderAsksTheFileManager) {
    FakeFileManager manager(0ms);
    receive::show_in_folder("/home/me/My Files/a.txt");
    // The fake records the file's URI and an empty startup id, and nothing reaches the opener.
    EXPECT_EQ(manager.wait_for_call(), (std::vector<std::string>{"file:///home/me/My%20Files/a.txt", ""}));
    EXPECT_TRUE(opened({}).empty());
}

TEST_F(Operations, WithoutAFileManagerTheFolderOpens) {
    // With no file manager on the bus, the file's folder is opened instead.
    receive::show_in_folder("/home/me/My Files/a.txt");
    EXPECT_EQ(opened({"file:///home/me/My%20Files"}), (std::vector<std::string>{"file:///home/me/My%20Files"}));
}

TEST_F(Operations, ASlowFileManagerGivesUpAfterTheLimitAndTheFolderOpens) {
    // This fake answers only after 5s, well past the time the caller waits.
    FakeFileManager manager(5s);
    auto started = std::chrono::steady_clock::now();
    receive::show_in_folder("/srv/f.bin");  // returns at once: the caller never waits
    // show_in_folder hands the work off and returns within a second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(manager.wait_for_call()[0], "file:///srv/f.bin");
    // After giving up on the slow file manager, the folder is opened.
    EXPECT_EQ(opened({"file:///srv"}), (std::vector<std::string>{"file:///srv"}));
}

TEST_F(Operations, LinksOpenOnlyWithAWebScheme) {
    for (const char* url : {"mailto:a@b", "ftp://x", "HTTP://x", " https://x", "javascript:alert(1)"})
        receive::open_link(url);
    receive::open_link("http://ok.example/");
    // A notification's "Open" on a received file, through the table the inbox fills.
    notify::LocalOps ops;
    receive::Inbox(std::make_shared<AppState>(Config{}), ring::Ringer()).register_ops(ops);
    EXPECT_TRUE(ops.run(notify::LocalOperation::OpenFile{"/tmp/file.txt"}));
    const std::vector<std::string> both{"file:///tmp/file.txt", "http://ok.example/"};
    // Only the accepted link and the file reach the opener. opened lists them sorted, with the
    // expected ones first.
    EXPECT_EQ(opened(both), both);
}

TEST_F(Operations, ThePageOpensOnlyReceivedFiles) {
    Sends sends;
    // The text and link items hold values that look like paths, but they aren't files to open.
    sends.received.set({
        {.id = "1", .kind = "file", .path = "/dl/a.txt"},
        {.id = "2", .kind = "text", .text = "/dl/b.txt"},
        {.id = "3", .kind = "link", .url = "/dl/c.txt"},
    });
    receive::open_received_item(sends, "/dl/b.txt", false);
    receive::open_received_item(sends, "/dl/c.txt", false);
    // A path not in the list, an empty path and another spelling of a listed path all open
    // nothing.
    receive::open_received_item(sends, "/etc/passwd", false);
    receive::open_received_item(sends, "", false);
    receive::open_received_item(sends, "/dl/./a.txt", false);
    receive::open_received_item(sends, "/dl/a.txt", false);
    // Only the exact path of the file item is opened.
    EXPECT_EQ(opened({"file:///dl/a.txt"}), (std::vector<std::string>{"file:///dl/a.txt"}));
}
