// The real page in the real web view under Xvfb: the program's scheme, the bridge, the
// command table and the window-event handler together.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/commands.hpp"
#include "platform/shell/internal.hpp"
#include "platform/shell/scheme.hpp"
#include "support/fake_service.hpp"
#include "support/page_harness.hpp"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

using test::page_text;
using test::pump_until;
using test::run_js;

// One display, one bus with a portal, one HOME and one started shell for the test
// program; the desktop prefers dark at start.
test::PageHarness* world = nullptr;

// Registered once for the whole test program; its TearDown runs after every test has finished.
class WorldEnvironment : public testing::Environment {
public:
    // The shared world is created by the first Page test, so it can still be null here when no
    // such test ran.
    void TearDown() override {
        // GTK cannot be shut down: the display goes at the end, so that no server is left
        // holding the test runner's output. The rest stays with the process.
        if (world) world->end_display();
    }
};
// gtest takes ownership of the environment; the pointer is kept only so that the registration runs
// at static initialisation.
const auto* environment = testing::AddGlobalTestEnvironment(new WorldEnvironment);

// Posts a raw call to the bridge from the page and returns the reply text.
std::string post(const std::string& label, const std::string& message_json) {
    // The message text is dumped as a JSON string, so postMessage gets one string with its quotes
    // escaped; the awaited value is the bridge's reply text.
    return run_js(label, "return await window.webkit.messageHandlers.corvane.postMessage(" +
                             nlohmann::json(message_json).dump() + ");");
}

// Replies of the commands the program's table may not hold yet.
nlohmann::ordered_json resting_send_state() {
    // The replies a signed-out program with no devices, jobs or received items would give.
    return nlohmann::ordered_json::parse(R"({"signed_in":false,"devices":[],"devices_error":null,"ringing":false,
        "jobs":[],"received":[],"save_dir":"/home/user/Downloads"})");
}

class Page : public testing::Test {
protected:
    // The world is built on the first test and reused; recorded calls, close requests and scripted
    // replies are cleared, so each test starts with only the fallback replies.
    void SetUp() override {
        if (!world) world = new test::PageHarness(1);
        world->calls.clear();
        world->close_requests.clear();
        world->script.clear();
        // Fallbacks for the two commands the page polls; a test's script entries override them.
        world->fallback = {{"send_state", resting_send_state()},
                           {"automations_state", nlohmann::ordered_json::parse(R"({"asks":[]})")}};
    }
    // Each window the test opened and that is still there must have reported no violation; windows
    // already closed are skipped.
    void TearDown() override {
        // No page broke the content security policy.
        for (const auto& label : opened) {
            if (shell::find_window(label)) {
                EXPECT_EQ(test::violations(label), "[]") << label;
            }
        }
        world->close_all();
    }

    // Records the label so that TearDown checks the window; tests that open windows another way
    // push the label themselves.
    shell::Window open(std::string label, std::string address) {
        opened.push_back(label);
        return world->open(label, address);
    }

    // Tests whose windows are gone by the end clear this list.
    std::vector<std::string> opened;
};

// Read in the page itself, so the color is the one the style sheet finally applied.
std::string background(const std::string& label) {
    return run_js(label, "return getComputedStyle(document.body).backgroundColor;");
}

// A close request is delivered from the main loop, as the window manager's would be.
bool closes(const std::string& label) {
    // The window must be gone entirely within ten seconds of pumping the main loop.
    return pump_until([&] { return !shell::find_window(label); }, std::chrono::seconds(10));
}
// A hide, not a close: the window has stopped being visible but can still be found by its label.
bool hides(const shell::Window& window) {
    return pump_until([&] { return !window.visible(); }, std::chrono::seconds(10)) &&
           shell::find_window(window.label());
}
// The page asks to close its own window; the reply may not outlive the page.
void page_closes_itself(const std::string& label) {
    // Posts without awaiting and returns at once, since the reply may never arrive once the window
    // is gone.
    run_js(label,
           "window.webkit.messageHandlers.corvane.postMessage(JSON.stringify({cmd: 'shell:close_window'}));"
           "return 1;");
}

// The page loads from the program's own scheme and shows the status the table reports.
TEST_F(Page, LoadsFromTheSchemeAndShowsTheStatus) {
    open("main", shell::page_address("index.html"));
    ASSERT_TRUE(test::page_shows("main", "Version 0.6.3")) << page_text("main");
    EXPECT_TRUE(test::page_shows("main", "Desktop companion"));
    EXPECT_TRUE(test::page_shows("main", "Signed out"));
    // The style sheet came with its MIME type, under the content security policy.
    EXPECT_EQ(run_js("main", "return (await fetch('/index.html')).headers.get('content-security-policy');"),
              shell::kContentSecurityPolicy);
    // A missing file makes fetch reject rather than resolve with a status, so the script returns
    // "refused".
    EXPECT_EQ(
        run_js("main", "return (await fetch('/no-such-file.js').then(r => 'status ' + r.status, e => 'refused'));"),
        "refused");
}

// The page's first nine calls come in a fixed order: the mount-time reads, then the first round of
// polling.
TEST_F(Page, MountsAndPollsInOrder) {
    open("main", shell::page_address("index.html"));
    // Waits for at least nine calls, printing the commands seen so far if they never come.
    ASSERT_TRUE(pump_until([] { return world->calls.size() >= 9; })) << ::testing::PrintToString(world->commands());
    auto all = world->commands();
    std::vector<std::string> first(all.begin(), all.begin() + 9);
    EXPECT_EQ(first, (std::vector<std::string>{"get_config", "status", "media_filter", "send_state", "get_autostart",
                                               "status", "automations_state", "send_state", "media_filter"}));
    EXPECT_TRUE(test::page_shows("main", "Sign in with Discord"));
}

// Switching the desktop's scheme preference changes the body background, and switching back
// restores the first one.
TEST_F(Page, FollowsTheDesktopsLightOrDarkPreference) {
    open("main", shell::page_address("index.html"));
    ASSERT_TRUE(test::page_shows("main", "Desktop companion"));
    EXPECT_EQ(background("main"), "rgb(20, 18, 27)");
    // set_color_scheme is also given the window label, so it returns once that page has had the
    // change.
    ASSERT_TRUE(world->set_color_scheme(2, "main"));
    EXPECT_EQ(background("main"), "rgb(246, 244, 251)");
    // The accent color is read in the scheme set just before.
    EXPECT_EQ(run_js("main", "return getComputedStyle(document.documentElement).getPropertyValue('--accent');"),
              "#7c5cff");
    ASSERT_TRUE(world->set_color_scheme(1, "main"));
    EXPECT_EQ(background("main"), "rgb(20, 18, 27)");
}

// Makes sure the violation check used by TearDown would catch a real breach.
TEST_F(Page, PolicyViolationsWouldBeSeen) {
    // The watch itself: a style attribute from markup and a script from elsewhere are
    // refused and reported.
    open("main", shell::page_address("index.html"));
    ASSERT_TRUE(test::page_shows("main", "Desktop companion"));
    // An inline style attribute inserted through innerHTML is refused under the policy and
    // reported.
    run_js("main",
           "const d = document.createElement('div'); d.innerHTML = '<p style=\"color: red\">x</p>';"
           "document.body.append(d); return 1;");
    ASSERT_TRUE(pump_until([] { return test::violations("main") != "[]"; })) << test::violations("main");
    EXPECT_NE(test::violations("main").find("style-src"), std::string::npos) << test::violations("main");
    // Clears the deliberate violation, so TearDown's check of this window passes.
    run_js("main", "window.__violations = []; return 1;");
}

// Scripted replies for a signed-in program: a playing track, two devices, a running and a failed
// transfer, received items and two open questions.
TEST_F(Page, SignedInWithDevicesTransfersAndReceivedItems) {
    world->script = {
        {"status", nlohmann::ordered_json::parse(R"({"configured":true,"api_url":"https://corvane.test/api",
            "track":{"title":"Blue Monday","artist":"New Order","album":null,
            "art_url":"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='4' height='4'%3E%3Crect width='4' height='4' fill='%237c5cff'/%3E%3C/svg%3E",
            "duration_ms":448000,"position_ms":1000,"playing":true,"app":"VLC"},
            "version":"0.6.3","update":{"state":"up_to_date","version":null},"notifications":"receiving"})")},
        {"send_state", nlohmann::ordered_json::parse(R"({"signed_in":true,"devices":[
            {"id":"p1","name":"Pixel <b>8</b>","kind":"phone","online":true,"can_receive":true,"self":false},
            {"id":"w1","name":"Firefox","kind":"web","online":false,"can_receive":true,"self":false}],
            "devices_error":null,"ringing":true,"jobs":[
            {"id":1,"dir":"up","label":"notes.txt to Pixel 8","done":1536,"total":3145728,"state":"running","message":""},
            {"id":2,"dir":"down","label":"photo.jpg from Pixel 8","done":0,"total":0,"state":"failed","message":"That file is too big."}],
            "received":[{"id":"r1","kind":"file","from":"Pixel 8","title":"holiday.jpg","text":"","url":"",
            "path":"/home/user/Downloads/holiday.jpg","time":1700000000},
            {"id":"r2","kind":"text","from":"your browser","title":"","text":"<img src=x onerror=alert(1)>","url":"",
            "path":"","time":1700000001}],"save_dir":"/home/user/Downloads"})")},
        {"automations_state", nlohmann::ordered_json::parse(R"({"asks":[{"id":1},{"id":2}]})")},
    };
    open("main", shell::page_address("index.html"));
    // Texts shaped like markup must appear as plain text, and the running job's byte counts are
    // rounded: 1536 bytes shows as 2 KB and 3145728 bytes as 3.0 MB.
    for (const char* text :
         {"Connected", "Blue Monday", "Pixel <b>8</b>", "Pixel <b>8</b> · online", "This computer is ringing",
          "Sending notes.txt to Pixel 8 · 2 KB of 3.0 MB", "That file is too big.", "Recently received", "holiday.jpg",
          "<img src=x onerror=alert(1)>", "Automations 2", "Version 0.6.3 · Up to date"})
        EXPECT_TRUE(test::page_shows("main", text)) << text << "\n" << page_text("main");
    // No b element and no image among received items means names and texts were inserted as text,
    // not parsed as HTML.
    EXPECT_EQ(run_js("main", "return document.querySelectorAll('b, .received img').length;"), "0");
    // The eyebrow line is written as given and shown in capitals by the style sheet.
    EXPECT_EQ(run_js("main", "return document.querySelector('.np .eyebrow').textContent;"), "Now playing · VLC");
    // The cover came as a data: address, which the policy allows for pictures.
    EXPECT_EQ(run_js("main", "const a = document.querySelector('.art'); return a.complete && a.naturalWidth > 0;"),
              "true");
}

// A question window, opened with its id in the address fragment, shows its card, sends the answer
// and closes once the question ends.
TEST_F(Page, AQuestionWindowShowsItsCardAndClosesWhenTheQuestionIsGone) {
    world->script["ask_get"] = nlohmann::ordered_json::parse(R"({"id":42,"kind":"ask_text","automation":"Evening",
        "title":"What should I call you?","message":"Any name will do.","choices":[],
        "extra":{"placeholder":"Your name"},"expires_at":1900000000})");
    open("ask-42", shell::page_address("index.html#ask=42"));
    ASSERT_TRUE(test::page_shows("ask-42", "What should I call you?"));
    EXPECT_TRUE(test::page_shows("ask-42", "From “Evening”"));
    // The text field has focus and carries the placeholder from the question's extra data.
    EXPECT_EQ(run_js("ask-42", "return document.activeElement.placeholder;"), "Your name");
    // The input event is dispatched so the page sees the new value; the zero-length timeout lets
    // it react before the primary button is clicked.
    run_js("ask-42",
           "const i = document.querySelector('input'); i.value = ' Ada '; i.dispatchEvent(new Event('input'));"
           "await new Promise(r => setTimeout(r, 0)); document.querySelector('button.primary').click(); return 1;");
    ASSERT_TRUE(test::page_shows("ask-42", "✓ Sent"));
    auto answer = std::find_if(world->calls.begin(), world->calls.end(),
                               [](const test::PageCall& c) { return c.command == "ask_answer"; });
    ASSERT_NE(answer, world->calls.end());
    // The text goes out untrimmed, the id as the text from the address, and the unused fields as
    // null.
    EXPECT_EQ(answer->args.dump(), R"({"choice":null,"id":"42","number":null,"text":" Ada "})");
    // The call is recorded with the window it came from.
    EXPECT_EQ(answer->window, "ask-42");

    // The question ends: the page closes its window through the window-event handler.
    world->script.erase("ask_get");
    EXPECT_TRUE(closes("ask-42"));
    EXPECT_EQ(world->close_requests, std::vector<std::string>{"ask-42"});
    // The window is gone, so TearDown has nothing to check.
    opened.clear();
}

// A note of thirty lines in a small window must scroll inside its own box while both answer
// buttons stay fully on screen.
TEST_F(Page, ALongQuestionScrollsInsideItsCardAndKeepsItsAnswersInView) {
    std::string message;
    for (int i = 1; i <= 30; ++i) message += "Line " + std::to_string(i) + " of a long note.\n";
    nlohmann::ordered_json view = nlohmann::ordered_json::parse(R"({"id":45,"kind":"ask","automation":"Morning",
        "title":"Read the whole note first?","message":"","choices":["Yes","No"],"extra":null,"expires_at":1900000000})");
    view["message"] = message;
    world->script["ask_get"] = view;
    // world->open is called directly to set the window's size, so the label is recorded by hand.
    opened.push_back("ask-45");
    world->open("ask-45", shell::page_address("index.html#ask=45"), 400, 280);
    ASSERT_TRUE(test::page_shows("ask-45", "Line 30 of a long note."));
    EXPECT_EQ(run_js("ask-45", R"(
        const note = document.querySelector('.message');
        const buttons = [...document.querySelectorAll('button')].map(b => b.getBoundingClientRect());
        return JSON.stringify({
          noteScrolls: note.scrollHeight > note.clientHeight && getComputedStyle(note).overflowY === 'auto',
          answersInView: buttons.length === 2 && buttons.every(b => b.top >= 0 && b.bottom <= innerHeight),
          pageFits: document.scrollingElement.scrollHeight <= innerHeight,
        });)"),
              R"({"noteScrolls":true,"answersInView":true,"pageFits":true})");
}

// A very long device name stays on one line in its chip and is cut with an ellipsis, and a list of
// twelve players scrolls with a visible scroll bar.
TEST_F(Page, LongDeviceNamesStayInTheirChipAndTheAppsListShowsItScrolls) {
    nlohmann::ordered_json filter = nlohmann::ordered_json::parse(R"({"mode":"allow","apps":[],"known":[]})");
    for (int i = 1; i <= 12; ++i)
        filter["known"].push_back(
            {{"key", "app" + std::to_string(i)}, {"name", "Player " + std::to_string(i)}, {"live", false}, {"playing", false}});
    world->script = {
        {"status", nlohmann::ordered_json::parse(R"({"configured":true,"api_url":"https://corvane.test/api","track":null,
            "version":"0.6.3","update":{"state":"idle","version":null},"notifications":"receiving"})")},
        {"send_state", nlohmann::ordered_json::parse(R"({"signed_in":true,"devices":[
            {"id":"p1","name":"A phone whose name is much too long to fit into one chip of this window","kind":"phone",
             "online":true,"can_receive":true,"self":false},
            {"id":"d1","name":"Desk","kind":"desktop","online":false,"can_receive":true,"self":false}],
            "devices_error":null,"ringing":false,"jobs":[],"received":[],"save_dir":"/home/user/Downloads"})")},
        {"media_filter", filter},
    };
    open("main", shell::page_address("index.html"));
    ASSERT_TRUE(test::page_shows("main", "Player 12"));
    EXPECT_EQ(run_js("main", R"(
        const [long, short] = [...document.querySelectorAll('.devices button')];
        const name = long.querySelector('.name') ?? long;
        const row = document.querySelector('.devices').getBoundingClientRect();
        const apps = document.querySelector('.apps');
        return JSON.stringify({
          oneLine: long.offsetHeight === short.offsetHeight,
          insideRow: long.getBoundingClientRect().right <= row.right + 0.5,
          cut: name.scrollWidth > name.clientWidth && getComputedStyle(name).textOverflow === 'ellipsis',
          appsScroll: apps.scrollHeight > apps.clientHeight,
          scrollBarDrawn: apps.offsetWidth - apps.clientWidth - 2 * apps.clientLeft > 0,
        });)"),
              R"({"oneLine":true,"insideRow":true,"cut":true,"appsScroll":true,"scrollBarDrawn":true})");
}

// 9007199254740993 is 2^53 + 1, which a JavaScript number cannot hold; the id must reach the
// bridge exactly as written in the address.
TEST_F(Page, QuestionIdsReachTheBridgeExactly) {
    // No such questions in the program: each page asks with its id as written, shows that
    // the question is over and closes itself.
    for (const char* id : {"-7", "9007199254740993"}) {
        std::string label = std::string("ask-") + id;
        open(label, shell::page_address(std::string("index.html#ask=") + id));
        ASSERT_TRUE(test::page_shows(label, "This question is over.")) << label;
        // The first call of each page is its ask_get, carrying the id as a string.
        EXPECT_EQ(world->calls.front().args.dump(), nlohmann::json({{"id", id}}).dump());
        EXPECT_TRUE(closes(label)) << label;
        // Cleared, so that the next page's first call is at the front.
        world->calls.clear();
    }
    opened.clear();
}

// Replies are passed to the page as text, so error messages arrive with every character as the
// program wrote it.
TEST_F(Page, ErrorTextsArriveUnchanged) {
    open("main", shell::page_address("index.html"));
    EXPECT_EQ(
        post("main", R"({"cmd":"ask_get","args":{"id":"7x"}})"),
        R"({"error":"invalid arguments for command ask_get: \"id\": expected an integer or its decimal text, found another string"})");
    // An unknown command name with non-ASCII characters, quotes and markup comes back unchanged
    // inside the not-found message.
    EXPECT_EQ(post("main", R"({"cmd":"stätus “quoted” <b>&amp;","args":{}})"),
              R"({"error":"command stätus “quoted” <b>&amp; not found"})");
    EXPECT_EQ(post("main", R"({"cmd":"ask_answer","args":{"id":1,"choice":null}})"), R"({"ok":null})");
    // A message that is not JSON gets an error reply of its own instead of no answer.
    EXPECT_EQ(post("main", R"(not json)"), R"({"error":"the page sent a call the program cannot read"})");
    // The page's own invoke throws the text itself.
    EXPECT_EQ(run_js("main",
                     "const r = await window.webkit.messageHandlers.corvane.postMessage("
                     "JSON.stringify({cmd: 'set_autostart', args: {}}));"
                     "return JSON.parse(r).error;"),
              "invalid arguments for command set_autostart: missing key \"enabled\"");
}

// The same script, loaded from a file address and from a plain HTTP server, must be refused by the
// bridge before any command runs.
TEST_F(Page, PagesFromOtherOriginsCannotCallCommands) {
    const std::string script = R"(<script>
      window.webkit.messageHandlers.corvane.postMessage(JSON.stringify({cmd: 'status', args: {}}))
        .then(r => { document.title = r; }, e => { document.title = 'rejected ' + e; });
    </script>)";
    fs::path file = world->home().root() / "page.html";
    // The file page is written under the test home.
    std::ofstream(file) << "<!doctype html><title>waiting</title>" << script;

    httplib::Server server;
    server.set_keep_alive_max_count(1);  // the web view keeps idle connections open: stop() would wait them out
    server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>waiting</title>" + script, "text/html");
    });
    // Binds before the listening thread starts, so the port is known up front; a failed bind
    // returns a negative value.
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::atomic<bool> served{false};
    // served turns true only once the listening loop has returned.
    std::thread serving([&] {
        server.listen_after_bind();
        served = true;
    });
    const std::pair<std::string, std::string> pages[] = {
        {"file-page", "file://" + file.string()},
        {"http-page", "http://127.0.0.1:" + std::to_string(port) + "/"},
    };
    // However the test ends, the pages go, the server stops and its thread is joined: a
    // thread left joinable would abort the whole test program.
    struct Cleanup {
        // Held by reference, so the destructor acts on the test's own objects however the test
        // ends.
        const decltype(pages)& windows;
        httplib::Server& server;
        std::thread& serving;
        const std::atomic<bool>& served;
        // Destroys the pages first, then stops the server, then joins its thread.
        ~Cleanup() {
            for (const auto& [label, address] : windows) {
                if (auto window = shell::find_window(label)) (void)window->destroy();
            }
            // stop() does nothing until the server's loop runs: ask until the loop has ended.
            while (!served) {
                server.stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            serving.join();
        }
    } cleanup{pages, server, serving, served};

    // The exact reply a page that may not call status should get.
    const std::string refused = shell::error_reply(shell::not_allowed_error("status"));
    for (const auto& [label, address] : pages) {
        open(label, address);
        WebKitWebView* view = shell::detail::web_view_of(label);
        // Without a view the page cannot be checked; the loop moves on to the next address.
        if (!view) {
            ADD_FAILURE() << "no web view for " << address;
            continue;
        }
        // The page script stores its reply, or its rejection, in the title.
        auto title = [view] {
            const char* t = webkit_web_view_get_title(view);
            return std::string(t ? t : "waiting");
        };
        // Each page is checked even when the one before never answered.
        EXPECT_TRUE(pump_until([&] { return title() != "waiting"; })) << address;
        // Each origin gets the not-allowed reply text, not a rejection.
        EXPECT_EQ(title(), refused) << address;
    }
    // No call reached the command table from either page.
    EXPECT_TRUE(world->calls.empty());
}

// Both a change of location and window.open leave the window on the program's own page.
TEST_F(Page, NavigationAwayFromTheProgramsPagesIsRefused) {
    open("main", shell::page_address("index.html"));
    fs::path file = world->home().root() / "elsewhere.html";
    std::ofstream(file) << "<title>elsewhere</title>";
    run_js("main", "location.href = " + nlohmann::json("file://" + file.string()).dump() + "; return 1;");
    run_js("main", "window.open('https://corvane.test/'); return 1;");
    // Half a second of pumping gives any navigation time to happen before the address is read.
    auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    pump_until([&] { return std::chrono::steady_clock::now() > settle; });
    EXPECT_EQ(shell::find_window("main")->address(), shell::page_address("index.html"));
    EXPECT_NE(page_text("main").find("Desktop companion"), std::string::npos);
}

// Closing the main window only hides it, both from the window manager's side and from the page's
// own close.
TEST_F(Page, ClosingTheMainWindowHidesIt) {
    auto window = open("main", shell::page_address("index.html"));
    ASSERT_TRUE(window.visible());
    // close() only sends the request; the hide happens once the main loop handles it.
    ASSERT_TRUE(window.close().ok());
    EXPECT_TRUE(hides(window));
    ASSERT_TRUE(window.show().ok());
    EXPECT_TRUE(window.visible());
    // Shown again, the view is mapped anew: its text is read once the web process has it.
    EXPECT_TRUE(test::page_shows("main", "Desktop companion"));
    // The page's own close goes through the same close request.
    page_closes_itself("main");
    EXPECT_TRUE(hides(window));
}

// Question windows really close, and whether a window closes or hides follows its label.
TEST_F(Page, AQuestionWindowAnswersDismissedAndCloses) {
    auto question = open("ask-42", shell::page_address("index.html#ask=42"));
    ASSERT_TRUE(question.close().ok());
    EXPECT_TRUE(closes("ask-42"));

    // Its page closes it the same way.
    open("ask--7", shell::page_address("index.html#ask=7"));
    page_closes_itself("ask--7");
    EXPECT_TRUE(closes("ask--7"));

    // A label that is not a question id only hides.
    auto odd = open("ask-12x", shell::page_address("index.html"));
    ASSERT_TRUE(odd.close().ok());
    EXPECT_TRUE(hides(odd));
}

// A window whose label is neither the main one nor a question is refused the close command and
// stays visible.
TEST_F(Page, OnlyTheProgramsWindowsMayCloseThemselves) {
    auto window = open("helper", shell::page_address("index.html"));
    EXPECT_EQ(post("helper", R"({"cmd":"shell:close_window"})"),
              shell::error_reply(shell::not_allowed_error("shell:close_window")));
    // Three hundred milliseconds of pumping give a wrongly honoured close time to show.
    auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    pump_until([&] { return std::chrono::steady_clock::now() > settle; });
    EXPECT_TRUE(window.visible());
}

// A fake service answers the sign-in start with a redirect to the program's loopback address,
// carrying both tokens.
TEST_F(Page, SignInThroughTheBridgeWithTheBrowserComingBack) {
    // The service's sign-in page sends the browser back to the loopback address with the
    // tokens; the browser is an xdg-open first on PATH that follows the redirect.
    test::FakeService service;
    service.on("GET", "/api/auth/discord/start", [](const test::Recorded& r) {
        return test::Reply{.status = 302,
                           .content_type = "",
                           .headers = {{"Location", r.param("redirect") + "?access_token=a1&refresh_token=r1"}}};
    });
    fs::path bin = world->home().root() / "bin";
    fs::create_directories(bin);
    // A script named xdg-open that follows redirects with curl stands in for the browser.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexec curl -sS -L --noproxy '*' --max-time 20 -o /dev/null \"$1\"\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // Put first on PATH, so that it is the one found when the program opens the sign-in address.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    auto& config = world->services.state->config;
    config.update([&](auto& v) { v.api_url = service.url("/api"); });

    open("main", shell::page_address("index.html"));
    // The tokens are in the config right after the reply, so sign_in answered only after the
    // redirect had come back.
    EXPECT_EQ(post("main", R"({"cmd":"sign_in","args":{}})"), R"({"ok":null})");
    // The test's PATH is restored, since the process is shared with the tests that follow.
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(config.copy().access_token, "a1");
    EXPECT_EQ(config.copy().refresh_token, "r1");
    // Signing out empties the stored access token.
    EXPECT_EQ(post("main", R"({"cmd":"sign_out","args":{}})"), R"({"ok":null})");
    EXPECT_EQ(config.copy().access_token, "");
}

}  // namespace
