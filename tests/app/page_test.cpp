// The real page in the real web view under Xvfb: the program's scheme, the bridge, the
// command table and the window-event handler together.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/commands.hpp"
#include "app/context.hpp"
#include "app/window_events.hpp"
#include "platform/shell/internal.hpp"
#include "platform/shell/scheme.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

// One display, one HOME and one started shell for the test program.
struct World {
    std::unique_ptr<test::Xvfb> xvfb = std::make_unique<test::Xvfb>();
    test::TempHome home;
    std::shared_ptr<const shell::Context> context;
    main::Services services;
    std::vector<std::string> called;  // command names the handler saw

    World() {
        auto built = main::inner();
        if (!built) throw std::runtime_error(built.error());
        context = std::make_shared<const shell::Context>(std::move(built.value()));
        auto app = shell::start(context);
        if (!app) throw std::runtime_error(app.error());
        services = {*app, std::make_shared<AppState>(Config{}), std::make_shared<Updates>(),
                    std::make_shared<shell::Autostart>("Corvane Desktop", std::vector<std::string>{}), nullptr};
        shell::set_invoke_handler([this](shell::Call& call) {
            called.push_back(call.command);
            return main::invoke_handler(services, call);
        });
        shell::set_window_event_handler(main::on_window_event);
    }
};

World* world = nullptr;

class WorldEnvironment : public testing::Environment {
public:
    void TearDown() override {
        // GTK cannot be shut down: the display goes at the end, so that no server is left
        // holding the test runner's output. The rest stays with the process.
        if (world) world->xvfb.reset();
    }
};
const auto* environment = testing::AddGlobalTestEnvironment(new WorldEnvironment);

bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Script {
    bool done = false;
    std::string value;
};

void finish_script(GObject* view, GAsyncResult* result, gpointer data, bool async_function) {
    auto* script = static_cast<Script*>(data);
    GError* err = nullptr;
    JSCValue* value = async_function
                          ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &err)
                          : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &err);
    if (value) {
        gchar* text = jsc_value_to_string(value);
        script->value = text ? text : "";
        g_free(text);
        g_object_unref(value);
    } else {
        script->value = std::string("<script failed: ") + (err ? err->message : "?") + ">";
        if (err) g_error_free(err);
    }
    script->done = true;
}

// Runs `body` as an async function in the page and returns its result as text.
std::string run_js(const std::string& label, const std::string& body) {
    WebKitWebView* view = shell::detail::web_view_of(label);
    if (!view) return "<no such window>";
    Script script;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* v, GAsyncResult* r, gpointer d) { finish_script(v, r, d, true); }, &script);
    pump_until([&] { return script.done; });
    return script.value;
}

// Posts a raw call to the bridge from the page and returns the reply text.
std::string post(const std::string& label, const std::string& message_json) {
    return run_js(label, "return await window.webkit.messageHandlers.corvane.postMessage(" +
                             nlohmann::json(message_json).dump() + ");");
}

std::string page_text(const std::string& label) {
    return run_js(label, "return document.body ? document.body.innerText : '';");
}

bool loaded(const std::string& label) {
    WebKitWebView* view = shell::detail::web_view_of(label);
    return pump_until([&] { return view && !webkit_web_view_is_loading(view); });
}

class Page : public testing::Test {
protected:
    void SetUp() override {
        if (!world) world = new World();
        world->called.clear();
    }
    void TearDown() override {
        for (const auto& label : opened) {
            if (auto window = shell::find_window(label)) (void)window->destroy();
        }
    }

    shell::Window open(std::string label, std::string address) {
        shell::WindowSettings settings = world->context->windows.front();
        settings.label = label;
        settings.address = std::move(address);
        auto window = shell::create_window(settings);
        if (!window) throw std::runtime_error(window.error());
        opened.push_back(label);
        EXPECT_TRUE(loaded(label));
        return *window;
    }

    std::vector<std::string> opened;
};

void prefer_dark(bool dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

TEST_F(Page, LoadsFromTheSchemeAndShowsTheStatus) {
    open("main", shell::page_address("index.html"));
    ASSERT_TRUE(pump_until([] { return page_text("main").find("Version 0.6.3") != std::string::npos; }))
        << page_text("main");
    EXPECT_NE(page_text("main").find("Desktop companion"), std::string::npos);
    EXPECT_NE(page_text("main").find("Signed out"), std::string::npos);
    EXPECT_EQ(world->called.front(), "get_config");
    // The style sheet came with its MIME type, under the content security policy, and
    // follows the desktop's preference.
    prefer_dark(true);
    EXPECT_TRUE(pump_until([] {
        return run_js("main", "return getComputedStyle(document.body).backgroundColor;") == "rgb(20, 18, 27)";
    })) << run_js("main", "return getComputedStyle(document.body).backgroundColor;");
    prefer_dark(false);
    EXPECT_TRUE(pump_until([] {
        return run_js("main", "return getComputedStyle(document.body).backgroundColor;") == "rgb(246, 244, 251)";
    })) << run_js("main", "return getComputedStyle(document.body).backgroundColor;");
    EXPECT_EQ(run_js("main", "return (await fetch('/index.html')).headers.get('content-security-policy');"),
              shell::kContentSecurityPolicy);
    EXPECT_EQ(
        run_js("main", "return (await fetch('/no-such-file.js').then(r => 'status ' + r.status, e => 'refused'));"),
        "refused");
}

TEST_F(Page, ErrorTextsArriveUnchanged) {
    open("main", shell::page_address("index.html"));
    EXPECT_EQ(
        post("main", R"({"cmd":"ask_get","args":{"id":"7x"}})"),
        R"({"error":"invalid arguments for command ask_get: \"id\": expected an integer or its decimal text, found another string"})");
    EXPECT_EQ(post("main", R"({"cmd":"stätus “quoted” <b>&amp;","args":{}})"),
              R"({"error":"command stätus “quoted” <b>&amp; not found"})");
    EXPECT_EQ(post("main", R"({"cmd":"ask_answer","args":{"id":1,"choice":null}})"), R"({"ok":null})");
    EXPECT_EQ(post("main", R"(not json)"), R"({"error":"the page sent a call the program cannot read"})");
    // The page's own invoke throws the text itself.
    EXPECT_EQ(run_js("main",
                     "const r = await window.webkit.messageHandlers.corvane.postMessage("
                     "JSON.stringify({cmd: 'set_autostart', args: {}}));"
                     "return JSON.parse(r).error;"),
              "invalid arguments for command set_autostart: missing key \"enabled\"");
}

TEST_F(Page, PagesFromOtherOriginsCannotCallCommands) {
    const std::string script = R"(<script>
      window.webkit.messageHandlers.corvane.postMessage(JSON.stringify({cmd: 'status', args: {}}))
        .then(r => { document.title = r; }, e => { document.title = 'rejected ' + e; });
    </script>)";
    fs::path file = world->home.root() / "page.html";
    std::ofstream(file) << "<!doctype html><title>waiting</title>" << script;

    httplib::Server server;
    server.set_keep_alive_max_count(1);  // the web view keeps idle connections open: stop() would wait them out
    server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>waiting</title>" + script, "text/html");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    const std::string refused = shell::error_reply(shell::not_allowed_error("status"));
    const std::pair<std::string, std::string> pages[] = {
        {"file-page", "file://" + file.string()},
        {"http-page", "http://127.0.0.1:" + std::to_string(port) + "/"},
    };
    for (const auto& [label, address] : pages) {
        open(label, address);
        WebKitWebView* view = shell::detail::web_view_of(label);
        ASSERT_TRUE(pump_until([&] {
            const char* title = webkit_web_view_get_title(view);
            return title && std::string(title) != "waiting";
        })) << address;
        EXPECT_EQ(webkit_web_view_get_title(view), refused) << address;
    }
    EXPECT_TRUE(world->called.empty());
    for (const auto& [label, address] : pages) (void)shell::find_window(label)->destroy();
    server.stop();
    serving.join();
}

TEST_F(Page, NavigationAwayFromTheProgramsPagesIsRefused) {
    open("main", shell::page_address("index.html"));
    fs::path file = world->home.root() / "elsewhere.html";
    std::ofstream(file) << "<title>elsewhere</title>";
    run_js("main", "location.href = " + nlohmann::json("file://" + file.string()).dump() + "; return 1;");
    run_js("main", "window.open('https://corvane.test/'); return 1;");
    auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    pump_until([&] { return std::chrono::steady_clock::now() > settle; });
    EXPECT_EQ(shell::find_window("main")->address(), shell::page_address("index.html"));
    EXPECT_NE(page_text("main").find("Desktop companion"), std::string::npos);
}

// A close request is delivered from the main loop, as the window manager's would be.
bool closes(const std::string& label) {
    return pump_until([&] { return !shell::find_window(label); }, std::chrono::seconds(10));
}
bool hides(const shell::Window& window) {
    return pump_until([&] { return !window.visible(); }, std::chrono::seconds(10)) &&
           shell::find_window(window.label());
}
// The page asks to close its own window; the reply may not outlive the page.
void page_closes_itself(const std::string& label) {
    run_js(label,
           "window.webkit.messageHandlers.corvane.postMessage(JSON.stringify({cmd: 'shell:close_window'}));"
           "return 1;");
}

TEST_F(Page, ClosingTheMainWindowHidesIt) {
    auto window = open("main", shell::page_address("index.html"));
    ASSERT_TRUE(window.visible());
    ASSERT_TRUE(window.close().ok());
    EXPECT_TRUE(hides(window));
    ASSERT_TRUE(window.show().ok());
    EXPECT_TRUE(window.visible());
    EXPECT_NE(page_text("main").find("Desktop companion"), std::string::npos);
    // The page's own close goes through the same close request.
    page_closes_itself("main");
    EXPECT_TRUE(hides(window));
}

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

TEST_F(Page, OnlyTheProgramsWindowsMayCloseThemselves) {
    auto window = open("helper", shell::page_address("index.html"));
    EXPECT_EQ(post("helper", R"({"cmd":"shell:close_window"})"),
              shell::error_reply(shell::not_allowed_error("shell:close_window")));
    auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    pump_until([&] { return std::chrono::steady_clock::now() > settle; });
    EXPECT_TRUE(window.visible());
}

TEST_F(Page, SignInThroughTheBridgeWithTheBrowserComingBack) {
    // The service's sign-in page sends the browser back to the loopback address with the
    // tokens; the browser is an xdg-open first on PATH that follows the redirect.
    test::FakeService service;
    service.on("GET", "/api/auth/discord/start", [](const test::Recorded& r) {
        return test::Reply{.status = 302,
                           .content_type = "",
                           .headers = {{"Location", r.param("redirect") + "?access_token=a1&refresh_token=r1"}}};
    });
    fs::path bin = world->home.root() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexec curl -sS -L --noproxy '*' --max-time 20 -o /dev/null \"$1\"\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    auto& config = world->services.state->config;
    {
        std::lock_guard lock(config.mutex);
        config.value.api_url = service.url("/api");
    }

    open("main", shell::page_address("index.html"));
    EXPECT_EQ(post("main", R"({"cmd":"sign_in","args":{}})"), R"({"ok":null})");
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(config.copy().access_token, "a1");
    EXPECT_EQ(config.copy().refresh_token, "r1");
    EXPECT_EQ(post("main", R"({"cmd":"sign_out","args":{}})"), R"({"ok":null})");
    EXPECT_EQ(config.copy().access_token, "");
}

}  // namespace
