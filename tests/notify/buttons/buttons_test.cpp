// Notification buttons as the user meets them: a click reported by the (fake)
// notification server runs the button; "http" buttons talk to a real HTTP server on
// loopback; "view" opens through a stub opener on PATH; "copy" goes to a real X server.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "notify/buttons.hpp"
#include "notify/service.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/fake_notification_server.hpp"
#include "support/fake_service.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace corvane::notify {
namespace {

using namespace std::chrono_literals;

Action http(std::string url, std::string method = "") {
    Action a;
    a.action = "http";
    a.label = "Ping";
    a.url = std::move(url);
    a.method = std::move(method);
    return a;
}

// A loopback port nobody listens on: the system picks it, then it is given back.
int unused_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    close(fd);
    return ntohs(addr.sin_port);
}

TEST(HttpRequest, MethodsHeadersAndAddresses) {
    struct Case {
        std::string method;
        std::map<std::string, std::string> headers;
        std::string url;
        std::string outcome;  // the method sent, or the error note's body
    };
    const std::vector<Case> cases = {
        {"", {}, "http://h/x", "POST"},
        {"get", {}, "http://h/x", "GET"},
        {"pAtCh", {}, "HTTPS://h/x", "PATCH"},
        {"X-CUSTOM", {}, "http://h/x", "X-CUSTOM"},
        {"PO ST", {}, "http://h/x", "unknown method"},
        {"GET\r\n", {}, "http://h/x", "unknown method"},
        {"PO ST", {{"Bad Name", "v"}}, "http://h/x", "unknown method"},  // the method is checked first
        {"GET", {{"X-Token", "a b;c=d"}}, "http://h/x", "GET"},
        {"GET", {{"Bad Name", "v"}}, "http://h/x", "the request failed"},
        {"GET", {{"", "v"}}, "http://h/x", "the request failed"},
        {"GET", {{"X-A:", "v"}}, "http://h/x", "the request failed"},
        {"GET", {{"X-A", "v\r\nX-Injected: 1"}}, "http://h/x", "the request failed"},
        {"GET", {{"X-A", "v\nw"}}, "http://h/x", "the request failed"},
        {"GET", {{"X-A", std::string("v\0w", 3)}}, "http://h/x", "the request failed"},
        {"GET", {}, "ftp://h/x", "the request failed"},
        {"GET", {}, "file:///etc/passwd", "the request failed"},
        {"GET", {}, "not a url", "the request failed"},
        {"GET", {}, " http://h/x", "the request failed"},
    };
    for (const Case& c : cases) {
        Action a = http(c.url, c.method);
        a.headers = c.headers;
        auto r = http_request(a);
        EXPECT_EQ(r ? r->method : r.error(), c.outcome) << c.method << " " << c.url;
        if (r) {
            EXPECT_EQ(r->timeout, kHttpButtonLimit);
            EXPECT_TRUE(r->follow_redirects);
        }
    }
}

TEST(Openable, SchemesThatMayBeOpened) {
    for (const char* yes : {"https://x", "HTTPS://X", "http://x", "Http://x", "mailto:a@b", "MAILTO:a@b"})
        EXPECT_TRUE(openable(yes)) << yes;
    for (const char* no : {"", " https://x", "ftp://x", "file:///etc", "javascript:alert(1)", "https:/x", "mailto"})
        EXPECT_FALSE(openable(no)) << no;
}

TEST(ActionLocal, MakesAButtonThatRunsAndCloses) {
    Action a = Action::local("Open", LocalOperation::OpenFile{"/f"});
    EXPECT_EQ(a.label, "Open");
    EXPECT_TRUE(a.clear);
    EXPECT_EQ(a.operation, LocalOperation(LocalOperation::OpenFile{"/f"}));
    EXPECT_TRUE(a.action.empty() && a.url.empty() && a.method.empty() && a.body.empty() && a.value.empty() &&
                a.headers.empty());
}

TEST(LocalOps, EachKindRunsOnlyItsOwnHandler) {
    LocalOps ops;
    std::vector<std::string> ran;
    ops.on<LocalOperation::OpenFile>([&](const LocalOperation::OpenFile& op) { ran.push_back("open " + op.path); });
    ops.on<LocalOperation::AnswerChoice>([&](const LocalOperation::AnswerChoice& op) {
        ran.push_back(fmt::format("answer {} {}", op.question, op.choice));
    });
    // A later registration of a kind replaces the earlier one.
    ops.on<LocalOperation::CopyText>([&](const LocalOperation::CopyText&) { ran.push_back("first copy"); });
    ops.on<LocalOperation::CopyText>([&](const LocalOperation::CopyText& op) { ran.push_back("copy " + op.text); });

    EXPECT_TRUE(ops.run(LocalOperation::OpenFile{"/f"}));
    EXPECT_TRUE(ops.run(LocalOperation::AnswerChoice{7, 2}));
    EXPECT_TRUE(ops.run(LocalOperation::CopyText{"t"}));
    EXPECT_FALSE(ops.run(LocalOperation::ShowInFolder{"/f"}));
    EXPECT_FALSE(ops.run(LocalOperation::StopRinging{}));
    EXPECT_EQ(ran, (std::vector<std::string>{"open /f", "answer 7 2", "copy t"}));
}

// A private bus with a fake notification server, to see the error notes.
struct Buttons : ::testing::Test {
    test::TempHome home;
    test::SessionBus bus;
    test::FakeNotificationServer notes;

    void press(Action a, std::chrono::milliseconds limit = kHttpButtonLimit) {
        runtime::block_on(http_action(std::move(a), limit));
    }

    // Shows a notification with these buttons (as the n-th Notify) and returns what the
    // server recorded.
    test::NotifyCall show_buttons(std::vector<Action> buttons, std::size_t n = 1) {
        Cmd::Show s;
        s.key = "k" + std::to_string(n);
        s.target.actions = std::move(buttons);
        queue(s);
        return notes.wait_for_notify(n);
    }
};

Action copy_button(std::string value) {
    Action copy;
    copy.action = "copy";
    copy.label = "Copy code";
    copy.value = std::move(value);
    return copy;
}

TEST_F(Buttons, HttpButtonSendsItsRequestAndStaysQuietOn2xx) {
    test::FakeService svc;
    svc.on("PUT", "/hook", test::Reply{.status = 204});
    Action a = http(svc.url("/hook?x=1"), "put");
    a.headers = {{"X-Token", "secret"}, {"Content-Type", "text/plain"}};
    a.body = "hello";
    press(a);
    ASSERT_EQ(svc.request_count(), 1u);
    const auto req = svc.requests()[0];
    EXPECT_EQ(req.method, "PUT");
    EXPECT_EQ(req.query, "x=1");
    EXPECT_EQ(req.header("X-Token"), "secret");
    EXPECT_EQ(req.header("Content-Type"), "text/plain");
    EXPECT_EQ(req.body, "hello");

    press(http(svc.url("/missing")));  // 404: the note below is the first one
    auto note = notes.wait_for_notify();
    EXPECT_EQ(note.summary, "\u201cPing\u201d didn't work");
    EXPECT_EQ(note.body, "the server answered 404 Not Found");
    EXPECT_EQ(notes.notifies().size(), 1u);
}

TEST_F(Buttons, HttpButtonFailuresBecomeOneErrorNote) {
    test::FakeService svc;
    svc.on("POST", "/odd", test::Reply{.status = 599});
    svc.on("POST", "/slow", test::Reply{.hang = true});
    svc.on("POST", "/big", test::Reply{.status = 500, .body = std::string(1 << 20, 'x')});
    const int closed_port = unused_port();
    struct Case {
        Action action;
        std::string body;
    };
    Action bad_header = http(svc.url("/odd"));
    bad_header.headers = {{"X-A", "1\r\nX-B: 2"}};
    const std::vector<Case> cases = {
        {http(svc.url("/odd")), "the server answered 599 <unknown status code>"},
        {http(svc.url("/big")), "the server answered 500 Internal Server Error"},
        {http(svc.url("/slow")), "it timed out"},
        {http("http://127.0.0.1:" + std::to_string(closed_port) + "/x"), "couldn't connect"},
        {http("http://[::1"), "the request failed"},
        {http(svc.url("/odd"), "GE T"), "unknown method"},
        {bad_header, "the request failed"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        press(cases[i].action, 500ms);
        auto note = notes.wait_for_notify(i + 1);
        EXPECT_EQ(note.body, cases[i].body) << i;
        // One slot: each note replaces the one before.
        if (i > 0) {
            EXPECT_EQ(note.replaces_id, notes.notifies()[i - 1].id) << i;
        }
    }
    // Neither the bad method nor the bad header reached the server.
    for (const auto& r : svc.requests()) EXPECT_FALSE(r.has_header("X-B"));
}

TEST_F(Buttons, AClickOnAnHttpButtonSendsItsRequest) {
    test::FakeService svc;
    svc.on("POST", "/approve", test::Reply{.status = 200});
    const auto shown = show_buttons({http(svc.url("/approve"))});
    // Another program on the bus pretends the button, then the notification itself, was
    // clicked. A click closes the notification at once, on the thread that runs the
    // buttons too: a spoof that got through would have closed it before the real press
    // is even looked at.
    notes.spoof_action(shown.id, "a0", shown.sender);
    notes.spoof_action(shown.id, "default", shown.sender);
    notes.invoke_action(shown.id, "a0");
    ASSERT_TRUE(svc.wait_for_requests(1));
    // That thread shows the next notification only once it is done with the press.
    show_buttons({}, 2);
    EXPECT_EQ(svc.request_count(), 1u);   // the spoofed press sent nothing
    EXPECT_TRUE(notes.closes().empty());  // no spoof got through, and "clear" is false
}

// A stub "xdg-open" first on PATH that notes what it was asked to open.
struct WithOpener : Buttons {
    std::filesystem::path log = home.root() / "opened.txt";
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    WithOpener() {
        auto bin = home.root() / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << log.string() << "'\n";
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    }
    ~WithOpener() override { setenv("PATH", old_path.c_str(), 1); }

    std::string opened(std::size_t lines) {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(log);
            std::stringstream ss;
            ss << in.rdbuf();
            std::string text = ss.str();
            if (std::count(text.begin(), text.end(), '\n') >= static_cast<long>(lines)) return text;
            std::this_thread::sleep_for(10ms);
        }
        return "(nothing opened)";
    }
};

TEST_F(WithOpener, ViewButtonsAndClickLinksOpenOnlyWebAndMailLinks) {
    Action view;
    view.action = "view";
    view.label = "Look";
    view.clear = true;
    view.url = "javascript:alert(1)";
    Action web = view;
    web.url = "HTTPS://example.org/page";
    // A button that closes its notification ends it: each press gets its own.
    Cmd::Show s;
    s.target.click = "ftp://not-opened";
    s.target.actions = {view, web};
    for (const char* key : {"refused", "click", "web"}) {
        s.key = key;
        queue(s);
    }
    notes.invoke_action(notes.wait_for_notify(1).id, "a0");       // refused link: nothing opens, still closes
    notes.invoke_action(notes.wait_for_notify(2).id, "default");  // refused click link: nothing opens, closes
    notes.invoke_action(notes.wait_for_notify(3).id, "a1");
    EXPECT_EQ(opened(1), "HTTPS://example.org/page\n");
    notes.wait_for_close(3);
}

struct WithDisplay : Buttons {
    test::Xvfb x;
};

TEST_F(WithDisplay, CopyButtonPutsItsValueOnTheClipboard) {
    notes.invoke_action(show_buttons({copy_button("123 456")}).id, "a0");
    std::string got;
    for (int i = 0; i < 200 && got != "123 456"; ++i) {
        std::this_thread::sleep_for(10ms);
        FILE* p = popen("xclip -selection clipboard -o 2>/dev/null", "r");
        got.clear();
        char buf[256];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
        pclose(p);
    }
    EXPECT_EQ(got, "123 456");
}

TEST_F(Buttons, CopyButtonWithoutAClipboardShowsWhy) {
    unsetenv("DISPLAY");
    notes.invoke_action(show_buttons({copy_button("x")}).id, "a0");
    auto note = notes.wait_for_notify(2);
    EXPECT_EQ(note.summary, "\u201cCopy code\u201d didn't work");
    EXPECT_THAT(note.body, ::testing::StartsWith("Unknown error while interacting with the clipboard: "));
}

}  // namespace
}  // namespace corvane::notify
