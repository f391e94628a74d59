// The notification thread against a fake notification server on a private bus: what it
// sends, how keys replace and close, which clicks it believes, and how it starts again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "notify/app_icon.hpp"
#include "notify/buttons.hpp"
#include "notify/service.hpp"
#include "support/fake_notification_server.hpp"
#include "support/local_ops.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

namespace corvane::notify {
namespace {

using namespace std::chrono_literals;

// Records the local operations that buttons and clicks run.
class Ran {
public:
    Ran() {
        start_service(test::every_kind([this](LocalOperation op) {
            {
                std::lock_guard lock(mutex_);
                ops_.push_back(std::move(op));
            }
            changed_.notify_all();
        }));
    }
    ~Ran() { start_service(nullptr); }

    LocalOperation wait(std::size_t count = 1) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 10s, [&] { return ops_.size() >= count; }))
            throw std::runtime_error("no local operation ran");
        return ops_[count - 1];
    }
    std::vector<LocalOperation> all() {
        std::lock_guard lock(mutex_);
        return ops_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LocalOperation> ops_;
};

Cmd::Show show(std::string key, std::string title = "Title") {
    Cmd::Show s;
    s.key = std::move(key);
    s.title = std::move(title);
    s.body = "Body";
    return s;
}

Action button(std::string label, LocalOperation op, bool clear = true) {
    Action a = Action::local(std::move(label), std::move(op));
    a.clear = clear;
    return a;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct NotificationService : ::testing::Test {
    test::TempHome home;
    test::SessionBus bus;
};

TEST_F(NotificationService, ShowSendsTheNotifyCall) {
    test::FakeNotificationServer server({.capabilities = {"actions", "body"}});
    Cmd::Show s = show("k", "Hello");
    s.tags = "#news";
    s.icon = "/pictures/icon.png";
    s.priority = 4;
    s.target.click = "https://example.org";
    s.target.actions = {button("Open", LocalOperation::OpenFile{"/f"}),
                        button("Keep", LocalOperation::ShowWindow{}, false)};
    queue(s);

    test::NotifyCall call = server.wait_for_notify();
    EXPECT_EQ(call.app_name, "Corvane");
    EXPECT_EQ(call.replaces_id, 0u);
    EXPECT_EQ(call.summary, "Hello");
    EXPECT_EQ(call.body, "Body\n#news");
    EXPECT_EQ(call.expire_timeout, -1);
    EXPECT_THAT(call.actions, ::testing::ElementsAre("default", "Open", "a0", "Open", "a1", "Keep"));
    EXPECT_TRUE(call.hint("urgency")->is_byte(1));
    EXPECT_TRUE(call.hint("desktop-entry")->is_string("corvane-desktop"));
    EXPECT_TRUE(call.hint("image-path")->is_string("file:///pictures/icon.png"));
    EXPECT_TRUE(call.hint("resident")->is_bool(true));
    EXPECT_EQ(call.hint("suppress-sound"), nullptr);

    // The application icon: our icon file in the private folder, written on first use.
    const auto folder = home.root() / "run" / "corvane-notifications";
    EXPECT_EQ(call.app_icon, (folder / "corvane.png").string());
    EXPECT_EQ(read_file(folder / "corvane.png"), app_icon_png());
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(NotificationService, WithoutAnIconFileTheIconIsNamed) {
    // A file where the folder should be: the icon cannot be written.
    std::ofstream(home.root() / "run" / "corvane-notifications") << "in the way";
    test::FakeNotificationServer server;
    queue(show("k"));
    EXPECT_EQ(server.wait_for_notify().app_icon, "corvane-desktop");
}

TEST_F(NotificationService, ASameKeyReplacesAndFollowsTheServersId) {
    test::FakeNotificationServer server({.first_id = 10, .keep_replaced_id = false});
    queue(show("k"));
    queue(show(""));
    queue(show("k"));
    queue(show(""));
    queue(show("k"));
    auto calls = std::vector{server.wait_for_notify(1), server.wait_for_notify(2), server.wait_for_notify(3),
                             server.wait_for_notify(4), server.wait_for_notify(5)};
    EXPECT_EQ(calls[0].replaces_id, 0u);   // "k" -> 10
    EXPECT_EQ(calls[1].replaces_id, 0u);   // ""  -> 11
    EXPECT_EQ(calls[2].replaces_id, 10u);  // "k" -> 12
    EXPECT_EQ(calls[3].replaces_id, 11u);  // ""  -> 13: the empty key is a key
    EXPECT_EQ(calls[4].replaces_id, 12u);  // the key follows the id the server answered
}

TEST_F(NotificationService, CloseByKeyClosesOnlyWhatIsShown) {
    test::FakeNotificationServer server;
    queue(show("a"));
    queue(show("b"));
    const auto a = server.wait_for_notify(1);
    const auto b = server.wait_for_notify(2);
    server.close_notification(b.id, 2);  // the user dismissed "b"
    // The signal and the commands below travel different ways; let the signal land first.
    std::this_thread::sleep_for(200ms);

    queue(Cmd::Close{"never shown"});
    queue(Cmd::Close{"a"});
    EXPECT_EQ(server.wait_for_close(1).id, a.id);
    queue(Cmd::Close{"b"});
    queue(Cmd::Close{"a"});
    queue(show("b"));
    EXPECT_EQ(server.wait_for_notify(3).replaces_id, 0u);  // dismissed: its key was forgotten
    EXPECT_EQ(server.closes().size(), 1u);
}

TEST_F(NotificationService, ACloseWhileNoThreadRunsIsDropped) {
    test::FakeNotificationServer server;
    queue(Cmd::Close{"k"});
    queue(show("k"));
    EXPECT_EQ(server.wait_for_notify().replaces_id, 0u);
    EXPECT_EQ(server.capability_calls(), 1);
    EXPECT_TRUE(server.closes().empty());
}

TEST_F(NotificationService, ServerWithoutActionsGetsNoButtons) {
    test::FakeNotificationServer server({.capabilities = {"body", "body-markup", "x-kde-urls"}});
    Cmd::Show s = show("k");
    s.body = "a < b & c";
    s.tags = "#x>y";
    s.icon = "/i.png";
    s.picture = "/p.png";
    s.target.click = "https://example.org";
    s.target.actions = {button("Keep", LocalOperation::ShowWindow{}, false)};
    queue(s);
    auto call = server.wait_for_notify();
    EXPECT_TRUE(call.actions.empty());
    EXPECT_EQ(call.hint("resident"), nullptr);
    EXPECT_EQ(call.body, "a &lt; b &amp; c\n<i>#x&gt;y</i>");
    EXPECT_TRUE(call.hint("x-kde-urls")->is_strings({"file:///p.png"}));
    EXPECT_TRUE(call.hint("image-path")->is_string("file:///i.png"));
}

TEST_F(NotificationService, ButtonsAndClicksFromTheServerRun) {
    Ran ran;
    test::FakeNotificationServer server;
    Cmd::Show s = show("k");
    s.target.local = LocalOperation::ShowWindow{};
    s.target.actions = {button("Open", LocalOperation::OpenFile{"/f"}),
                        button("Stay", LocalOperation::CopyText{"t"}, false)};
    queue(s);
    const auto call = server.wait_for_notify();

    server.invoke_action(call.id, "a+1");  // button 1, which keeps the notification
    EXPECT_EQ(ran.wait(1), LocalOperation(LocalOperation::CopyText{"t"}));
    server.invoke_action(call.id, "a2");  // no such button: nothing happens
    server.invoke_action(call.id, "a0");
    EXPECT_EQ(ran.wait(2), LocalOperation(LocalOperation::OpenFile{"/f"}));
    EXPECT_EQ(server.wait_for_close(1).id, call.id);  // "Open" closes it afterwards
    EXPECT_EQ(ran.all().size(), 2u);

    queue(show("k2"));
    auto second = server.wait_for_notify(2);
    s.key = "k3";
    queue(s);
    auto third = server.wait_for_notify(3);
    server.invoke_action(third.id, "default");
    EXPECT_EQ(ran.wait(3), LocalOperation(LocalOperation::ShowWindow{}));
    EXPECT_EQ(server.wait_for_close(2).id, third.id);
    (void)second;
}

TEST_F(NotificationService, AButtonWhoseOperationWaitsLeavesTheThreadFree) {
    // The operation waits (for the clipboard's lock, say) until the test lets it go; the
    // next notification is shown meanwhile.
    auto started = std::make_shared<std::promise<void>>();
    auto release = std::make_shared<std::promise<void>>();
    start_service(test::every_kind([started, released = release->get_future().share()](LocalOperation) {
        started->set_value();
        released.wait_for(20s);
    }));
    test::FakeNotificationServer server;
    Cmd::Show s = show("k");
    s.target.actions = {button("Copy", LocalOperation::CopyText{"t"}, false)};
    queue(s);
    server.invoke_action(server.wait_for_notify().id, "a0");
    started->get_future().wait();

    queue(show("next", "Next"));
    const auto next = server.wait_for_notify(2);
    release->set_value();
    start_service(nullptr);
    EXPECT_EQ(next.summary, "Next");
}

TEST_F(NotificationService, ClicksFromAnyoneButTheServerAreIgnored) {
    Ran ran;
    test::FakeNotificationServer server;
    Cmd::Show s = show("k");
    s.target.actions = {button("Allow", LocalOperation::AnswerChoice{7, 0}),
                        button("Deny", LocalOperation::AnswerChoice{7, 1})};
    queue(s);
    const auto call = server.wait_for_notify();

    // Another program on the bus sends the server's signals, to everyone and straight to us.
    server.spoof_action(call.id, "a0", call.sender);
    server.spoof_action(call.id, "default", call.sender);
    server.spoof_closed(call.id, 2, call.sender);  // would make us forget the notification

    // The server's own click is handled after the spoofed signals (each emit is passed on
    // by the bus before the next one is sent, and the thread takes them in order): when
    // it has run, and ran first, the spoofed ones were ignored, the "closed" one included.
    server.invoke_action(call.id, "a1");
    EXPECT_EQ(ran.wait(1), LocalOperation(LocalOperation::AnswerChoice{7, 1}));
    const std::vector<LocalOperation> only{LocalOperation::AnswerChoice{7, 1}};
    EXPECT_EQ(ran.all(), only);
}

TEST_F(NotificationService, ClicksReachUsWhenTheServerSendsThemOnlyToUs) {
    Ran ran;
    test::FakeNotificationServer server({.unicast_signals = true});
    Cmd::Show s = show("k");
    s.target.actions = {button("Stop", LocalOperation::StopRinging{})};
    queue(s);
    server.invoke_action(server.wait_for_notify().id, "a0");
    EXPECT_EQ(ran.wait(), LocalOperation(LocalOperation::StopRinging{}));
}

TEST_F(NotificationService, AFailedNotifyIsReportedAndTheThreadGoesOn) {
    test::FakeNotificationServer server({.fail_notify = true});
    ::testing::internal::CaptureStderr();
    queue(show("k"));
    server.wait_for_notify(1);
    server.configure({.bad_notify_reply = true});  // an answer that is not an id
    queue(show("k"));
    server.wait_for_notify(2);
    server.configure({});
    queue(show("k"));
    auto third = server.wait_for_notify(3);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, ::testing::HasSubstr("notifications: couldn't show one: "));
    EXPECT_EQ(third.replaces_id, 0u);  // nothing was recorded for the failed ones
    EXPECT_EQ(server.capability_calls(), 1);
}

TEST_F(NotificationService, ANewServerOnTheBusIsBelievedOnceItOwnsTheName) {
    Ran ran;
    auto first = std::make_unique<test::FakeNotificationServer>();
    Cmd::Show s = show("k");
    s.target.actions = {button("Stop", LocalOperation::StopRinging{})};
    queue(s);
    first->wait_for_notify();
    first->stop();  // the desktop's notification server restarts
    test::FakeNotificationServer second({.first_id = 50});
    ::testing::internal::CaptureStderr();
    queue(s);
    auto shown = second.wait_for_notify();
    ::testing::internal::GetCapturedStderr();
    second.invoke_action(shown.id, "a0");
    EXPECT_EQ(ran.wait(), LocalOperation(LocalOperation::StopRinging{}));
    EXPECT_EQ(second.capability_calls(), 0);  // the same thread carried on
}

TEST_F(NotificationService, WithoutAServerEachShowTriesAgain) {
    ::testing::internal::CaptureStderr();
    queue(show("lost"));  // no server on the bus: the thread ends
    std::this_thread::sleep_for(300ms);
    test::FakeNotificationServer server({.bad_capabilities = true});
    queue(show("lost too"));  // a reply of the wrong type ends it as well
    server.wait_for_capability_calls(1);
    server.configure({});
    for (int i = 0; i < 100 && server.notifies().empty(); ++i) {
        queue(show("k"));
        std::this_thread::sleep_for(50ms);
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(server.notifies().empty());
    EXPECT_EQ(server.notifies()[0].summary, "Title");
    EXPECT_GE(server.capability_calls(), 2);
    EXPECT_THAT(err, ::testing::HasSubstr("notifications: D-Bus: "));
}

TEST(NotificationServiceRestart, ALostBusEndsTheThreadAndTheNextShowStartsAFreshOne) {
    test::TempHome home;
    auto bus = std::make_unique<test::SessionBus>();
    auto server = std::make_unique<test::FakeNotificationServer>();
    queue(show("k"));
    ASSERT_EQ(server->wait_for_notify().replaces_id, 0u);

    ::testing::internal::CaptureStderr();
    server.reset();
    bus.reset();  // the daemon goes away
    bus = std::make_unique<test::SessionBus>();
    server = std::make_unique<test::FakeNotificationServer>();
    for (int i = 0; i < 100 && server->notifies().empty(); ++i) {
        queue(show("k"));
        std::this_thread::sleep_for(50ms);
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(server->notifies().empty());
    EXPECT_EQ(server->notifies()[0].replaces_id, 0u);  // a new thread remembers nothing
    EXPECT_THAT(err, ::testing::HasSubstr("notifications: D-Bus: "));
}

}  // namespace
}  // namespace corvane::notify
