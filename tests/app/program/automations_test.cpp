// The device automations seen from outside: the real program, signed in against the fake
// service under Xvfb, on a private session bus with the fake notification server. What
// counts is what reaches the service and the desktop: the capabilities and subscription
// requests, the trigger events of a real process starting and ending, the permission
// question of a shell command answered with a click, and the results of the actions that
// the feed delivers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/endpoints.hpp"
#include "platform/wallclock.hpp"
#include "support/fake_bus_peer.hpp"
#include "support/fake_notification_server.hpp"
#include "support/fake_service.hpp"
#include "support/process.hpp"
#include "support/program.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Recorded;
using test::Reply;
namespace fs = std::filesystem;

// Generous: the program starts WebKit and probes the desktop on a machine shared with
// other test programs.
constexpr auto patience = 60s;

const std::string caps_path{endpoints::automations_capabilities};
const std::string subs_path{endpoints::automations_subscriptions};
const std::string actions_path{endpoints::automations_actions};
const std::string event_path{endpoints::automations_event};
const std::string result_path{endpoints::automations_result};
const std::string feed_path{endpoints::notifications_wait};

// The feed as the test scripts it: each wait request takes the next batch the test has
// pushed, or, when none comes within a second, an empty reply. Its state is shared with
// the service's handlers, which may still be answering while the test ends.
// As on the service, an action the feed has handed out stays open, and is listed by the
// open-actions request, until the program posts its result: the program checks that list
// at start and closes the questions of actions no longer open, so a list that left out a
// delivered action would call off its question whenever the check came late.
class Feed {
public:
    // Takes over the feed's, the open actions' and the results' routes of `svc`.
    void attach(test::FakeService& svc) {
        svc.on("GET", feed_path, [state = state_, svc = &svc](const Recorded&) { return state->next(*svc); });
        svc.on("GET", actions_path, [state = state_](const Recorded&) { return state->open_actions(); });
        svc.on("POST", result_path, [state = state_](const Recorded& r) { return state->result(r); });
    }

    void push(json batch) {
        {
            std::lock_guard lock(state_->mutex);
            state_->batches.push_back(std::move(batch));
        }
        state_->changed.notify_all();
    }

    // How many requests the service had logged when the last batch went out: every
    // request logged at this index or later came after the program had that batch.
    std::size_t served_at() const {
        std::lock_guard lock(state_->mutex);
        return state_->served_at;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<json> batches;
        std::size_t served_at = 0;
        int cursor = 0;

        json open = json::array();

        Reply next(const test::FakeService& svc) {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, 1s, [&] { return !batches.empty(); }))
                return Reply{.body = R"({"events":[],"next":null})"};
            json events = std::move(batches.front());
            batches.pop_front();
            for (const auto& event : events) {
                if (event.is_object() && event.value("event", "") == "action") open.push_back(event);
            }
            served_at = svc.request_count();
            return Reply{.body = json{{"events", std::move(events)}, {"next", ++cursor}}.dump()};
        }

        Reply open_actions() {
            std::lock_guard lock(mutex);
            return Reply{.body = json{{"actions", open}}.dump()};
        }

        Reply result(const Recorded& r) {
            const json body = json::parse(r.body, nullptr, false);
            if (body.is_object() && body.contains("id")) {
                std::lock_guard lock(mutex);
                json still = json::array();
                for (auto& a : open) {
                    if (a.value("id", json()) != body["id"]) still.push_back(std::move(a));
                }
                open = std::move(still);
            }
            return Reply{.status = 204, .content_type = ""};
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct Indexed {
    std::size_t index = 0;
    Recorded request;
};

std::vector<Indexed> requests_to(const std::vector<Recorded>& log, const std::string& method, const std::string& path,
                                 std::size_t from = 0) {
    std::vector<Indexed> out;
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].method == method && log[i].path == path) out.push_back({i, log[i]});
    return out;
}

json body_of(const Recorded& r) { return json::parse(r.body, nullptr, false); }

// A key of a JSON object; null when absent or when `j` is no object.
json field(const json& j, const std::string& key) { return j.is_object() ? j.value(key, json()) : json(); }

// The body is compact JSON with every object's keys in alphabetical order.
void expect_compact_sorted(const Recorded& r) {
    const json parsed = body_of(r);
    ASSERT_FALSE(parsed.is_discarded()) << r.body;
    EXPECT_EQ(r.body, parsed.dump()) << "not compact with sorted keys";
}

// A copy of a program under a name of our own, as an app the user starts.
fs::path app_named(const fs::path& dir, const std::string& name) {
    fs::create_directories(dir);
    const fs::path to = dir / name;
    fs::copy_file("/bin/sleep", to, fs::copy_options::overwrite_existing);
    return to;
}

// A process the test started, ended with the test.
struct Running {
    test::Child child;
    explicit Running(const fs::path& program) : child(test::spawn_child({program.string(), "600"}, false)) {}
    ~Running() { stop(); }
    void stop() { test::stop_child(child); }
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        tray_host.reply("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem");
        test::serve_at_rest(svc);
        feed.attach(svc);
        svc.on("PUT", caps_path, Reply{.status = 204, .content_type = ""});
        svc.on("GET", subs_path, Reply{.body = R"({"triggers":[]})"});
        svc.on("POST", event_path, Reply{.status = 204, .content_type = ""});
    }

    void TearDown() override {
        if (program && HasFailure())
            std::fprintf(stderr, "The program's standard error:\n%s\n", program->errors().c_str());
        program.reset();
    }

    void start(const Config& config, test::ProgramOptions options = {}) {
        test::write_config(config);
        program.emplace(home.root() / "program.log", std::move(options));
    }

    // Waits until `found` gives a value for the service's request log; checks in as new
    // requests arrive. An empty optional when the patience ran out.
    template <class F>
    auto await(F found) -> decltype(found(std::vector<Recorded>{})) {
        const auto end = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const auto log = svc.requests();
            if (auto hit = found(log)) return hit;
            if (std::chrono::steady_clock::now() >= end) return {};
            svc.wait_for_requests(log.size() + 1, 500ms);
        }
    }

    // The first request of `method` `path` at `from` or later whose body satisfies `match`.
    template <class M>
    std::optional<Indexed> await_request(const std::string& method, const std::string& path, M match,
                                         std::size_t from = 0) {
        return await([&](const std::vector<Recorded>& log) -> std::optional<Indexed> {
            for (auto& r : requests_to(log, method, path, from))
                if (match(body_of(r.request))) return r;
            return std::nullopt;
        });
    }

    std::optional<Indexed> await_result(std::int64_t id) {
        return await_request("POST", result_path, [&](const json& b) { return field(b, "id") == id; });
    }

    std::vector<json> results_for(std::int64_t id) const {
        std::vector<json> out;
        for (auto& r : requests_to(svc.requests(), "POST", result_path)) {
            json b = body_of(r.request);
            if (field(b, "id") == id) out.push_back(b);
        }
        return out;
    }

    // The first notification shown with this title.
    test::NotifyCall await_notification(const std::string& summary) {
        for (std::size_t n = 1;; ++n) {
            auto call = notifications.wait_for_notify(n, patience);
            if (call.summary == summary) return call;
        }
    }

    std::size_t shown(const std::string& summary) const {
        std::size_t n = 0;
        for (const auto& call : notifications.notifies()) n += call.summary == summary;
        return n;
    }

    test::TempHome home;
    test::SessionBus bus;
    test::Xvfb display;
    test::FakeNotificationServer notifications;
    // A desktop with a tray: the tray icon registers with it rather than falling back to
    // an icon of its own.
    test::FakeBusPeer tray_host{"org.kde.StatusNotifierWatcher"};
    test::FakeService svc;
    Feed feed;
    std::optional<test::Program> program;
};

json action(std::int64_t id, const std::string& type, json params) {
    return {{"event", "action"},
            {"id", id},
            {"automation", "Outside check"},
            {"action", {{"type", type}, {"params", std::move(params)}}}};
}

TEST_F(ProgramTest, PublishesItsCapabilitiesThenFetchesTheSubscriptionsAndFetchesAgainOnAFeedItem) {
    // An app of the user's own, offered as a choice for the app triggers and open_app.
    const fs::path apps = home.root() / ".local/share/applications";
    fs::create_directories(apps);
    std::ofstream(apps / "corvane-outside.desktop")
        << "[Desktop Entry]\nType=Application\nName=Outside Check App\nExec=corvtestapp --flag %U\n";
    start(test::signed_in(svc));

    auto put = await_request("PUT", caps_path, [](const json&) { return true; });
    ASSERT_TRUE(put);
    EXPECT_EQ(put->request.header("Authorization"), "Bearer acc");
    EXPECT_EQ(put->request.header("Content-Type"), "application/json");
    expect_compact_sorted(put->request);
    const json caps = body_of(put->request);
    EXPECT_EQ(caps["app"], "desktop");
    EXPECT_EQ(caps["os"], "linux");
    EXPECT_EQ(caps["protocol"], 1);
    EXPECT_EQ(caps["version"], std::string(endpoints::version));

    const std::vector<std::string> action_types{"notify",    "open_url",    "open_app",   "media",      "set_volume",
                                                "clipboard", "lock_screen", "speak",      "ring",       "ask",
                                                "ask_text",  "ask_number",  "get_values", "run_command"};
    ASSERT_EQ(caps["actions"].size(), action_types.size()) << caps["actions"];
    for (std::size_t i = 0; i < action_types.size(); ++i) EXPECT_EQ(caps["actions"][i]["type"], action_types[i]);
    // Run commands is off by default.
    EXPECT_EQ(caps["actions"][13], (json{{"hint", "Run commands is off in the desktop app (Automations tab)"},
                                         {"needs", "turned_off"},
                                         {"type", "run_command"}}));
    EXPECT_EQ(caps["actions"][0], (json{{"type", "notify"}}));

    // The triggers it always serves lead, in the table's order.
    ASSERT_GE(caps["triggers"].size(), 3u) << caps["triggers"];
    EXPECT_EQ(caps["triggers"][0], (json{{"type", "startup"}}));
    EXPECT_EQ(caps["triggers"][1], (json{{"type", "app_started"}}));
    EXPECT_EQ(caps["triggers"][2], (json{{"type", "app_closed"}}));

    // The clipboard is not shared unless the user says so.
    const json values = caps["values"];
    EXPECT_NE(std::find(values.begin(), values.end(), "name"), values.end()) << values;
    EXPECT_EQ(std::find(values.begin(), values.end(), "clipboard"), values.end()) << values;

    const json mine = {{"label", "Outside Check App"}, {"value", "corvtestapp"}};
    const json mine_to_open = {{"label", "Outside Check App"}, {"value", "Outside Check App"}};
    EXPECT_EQ(caps["choices"]["app_started"], caps["choices"]["app_closed"]);
    const json& app_choices = caps["choices"]["app_started"];
    const json& open_choices = caps["choices"]["open_app"];
    EXPECT_NE(std::find(app_choices.begin(), app_choices.end(), mine), app_choices.end()) << app_choices;
    EXPECT_NE(std::find(open_choices.begin(), open_choices.end(), mine_to_open), open_choices.end());

    // The subscriptions come after the document was accepted, then the open actions.
    auto subs = await_request(
        "GET", subs_path, [](const json&) { return true; }, put->index + 1);
    ASSERT_TRUE(subs);
    EXPECT_EQ(subs->request.header("Authorization"), "Bearer acc");
    auto open = await_request(
        "GET", actions_path, [](const json&) { return true; }, subs->index + 1);
    ASSERT_TRUE(open);
    // The feed asks again after that: a pass started by anything but the feed item below
    // would have begun by now.
    ASSERT_TRUE(await_request(
        "GET", feed_path, [](const json&) { return true; }, open->index + 1));

    // A "subscriptions" item of the feed: one more pass, which fetches the subscriptions
    // again without sending the unchanged document.
    feed.push(json::array({{{"event", "subscriptions"}}}));
    auto again = await([&](const std::vector<Recorded>& log) -> std::optional<Indexed> {
        const std::size_t from = feed.served_at();
        if (from == 0) return std::nullopt;
        auto gets = requests_to(log, "GET", subs_path, from);
        if (gets.empty()) return std::nullopt;
        // The pass ends with its open-actions check.
        if (requests_to(log, "GET", actions_path, gets.front().index + 1).empty()) return std::nullopt;
        return gets.front();
    });
    ASSERT_TRUE(again);
    // And once more after it, so that a pass queued behind this one would have begun too.
    ASSERT_TRUE(await_request(
        "GET", feed_path, [](const json&) { return true; }, again->index + 1));
    const auto log = svc.requests();
    const auto puts = requests_to(log, "PUT", caps_path);
    for (std::size_t i = 1; i < puts.size(); ++i)
        EXPECT_NE(puts[i].request.body, puts[i - 1].request.body) << "an unchanged document was sent again";
    // One pass at start and one for the feed item: nothing else woke the sync. (A machine
    // so slow that the first pass went ahead without the watcher's probe publishes its
    // flags in one more pass, with a document of its own.)
    EXPECT_EQ(requests_to(log, "GET", subs_path).size(), puts.size() + 1);
}

TEST_F(ProgramTest, ReportsAnAppStartingAndEndingToTheService) {
    const fs::path bin = home.root() / "bin";
    // Every process of the user counts, also those of another run of this test at the same
    // time: the names are this run's own. (The "x" ends them: a name is matched as a part.)
    const std::string tag = std::to_string(getpid()) + "x";
    const std::string marker_name = "cvmark" + tag, app_name = "cvapp" + tag;
    // The entries as the service writes them, in another letter case.
    const std::string marker_entry = "Cvmark" + tag, app_entry = "Cvapp" + tag;
    // Already running when the subscription arrives: reported as the current state.
    Running marker(app_named(bin, marker_name));
    svc.on("GET", subs_path,
           Reply{.body = json{{"triggers",
                               {{{"type", "app_started"}, {"params", {{"apps", {marker_entry, app_entry}}}}},
                                {{"type", "app_closed"}, {"params", {{"apps", {app_name}}}}}}}}
                             .dump()});
    const std::int64_t before = wallclock::unix_seconds();
    start(test::signed_in(svc));

    auto is_event = [](const std::string& type, const std::string& app) {
        return [=](const json& b) { return field(b, "type") == type && field(field(b, "data"), "app") == app; };
    };
    auto state = await_request("POST", event_path, is_event("app_started", marker_entry));
    ASSERT_TRUE(state);
    expect_compact_sorted(state->request);
    const json state_body = body_of(state->request);
    EXPECT_EQ(state_body["data"], (json{{"app", marker_entry}, {"process", marker_name}}));
    EXPECT_EQ(state_body["initial"], true);

    // The tracker has its baseline now: the app starts...
    Running app(app_named(bin, app_name));
    auto started = await_request("POST", event_path, is_event("app_started", app_entry), state->index + 1);
    ASSERT_TRUE(started);
    expect_compact_sorted(started->request);
    const json started_body = body_of(started->request);
    EXPECT_EQ(started_body["data"], (json{{"app", app_entry}, {"process", app_name}}));
    EXPECT_FALSE(started_body.contains("initial")) << started_body;
    ASSERT_TRUE(started_body["at"].is_number_integer());
    EXPECT_GE(started_body["at"].get<std::int64_t>(), before);
    EXPECT_LE(started_body["at"].get<std::int64_t>(), wallclock::unix_seconds());
    EXPECT_EQ(started->request.header("Authorization"), "Bearer acc");

    // ...and ends. The entry keeps the form the start trigger gave it.
    app.stop();
    auto closed = await_request("POST", event_path, is_event("app_closed", app_entry), started->index + 1);
    ASSERT_TRUE(closed);
    expect_compact_sorted(closed->request);
    const json closed_body = body_of(closed->request);
    EXPECT_EQ(closed_body["data"], (json{{"app", app_entry}, {"process", app_name}}));
    EXPECT_FALSE(closed_body.contains("initial"));

    // Each change was sent once, and the state once per subscription fetch: one at start
    // (and one more only where a late probe changed the published document).
    const auto log = svc.requests();
    std::size_t starts = 0, states = 0;
    for (const auto& e : requests_to(log, "POST", event_path)) {
        starts += is_event("app_started", app_entry)(body_of(e.request));
        states += is_event("app_started", marker_entry)(body_of(e.request));
    }
    EXPECT_EQ(starts, 1u);
    EXPECT_EQ(states, requests_to(log, "PUT", caps_path).size());

    // The automations log shows the two changes, newest first; the state report is not
    // logged.
    std::ifstream file(home.config_dir() / "corvane" / "automations-log.json");
    const json entries = json::parse(file, nullptr, false);
    ASSERT_TRUE(entries.is_array()) << entries;
    ASSERT_EQ(entries.size(), 2u) << entries;
    const std::vector<std::string> logged{"app_closed", "app_started"};
    for (std::size_t i = 0; i < logged.size(); ++i) {
        json entry = entries[i];
        EXPECT_TRUE(entry["time"].is_number_integer());
        entry.erase("time");
        EXPECT_EQ(entry, (json{{"automation", ""},
                               {"kind", "trigger"},
                               {"what", logged[i]},
                               {"detail", app_entry},
                               {"ok", true},
                               {"message", ""},
                               {"test", false}}));
    }
}

TEST_F(ProgramTest, AnAppStartedThroughAShellThatExecsItIsReportedOnceEachWay) {
    const fs::path bin = home.root() / "bin";
    const std::string tag = std::to_string(getpid()) + "x";
    const std::string marker_name = "cvmark" + tag, app_name = "cvexec" + tag;
    const std::string marker_entry = "Cvmark" + tag, app_entry = "Cvexec" + tag;
    Running marker(app_named(bin, marker_name));
    const fs::path app = app_named(bin, app_name);
    const json apps = {marker_entry, app_entry};
    svc.on("GET", subs_path,
           Reply{.body = json{{"triggers",
                               {{{"type", "app_started"}, {"params", {{"apps", apps}}}},
                                {{"type", "app_closed"}, {"params", {{"apps", apps}}}}}}}
                             .dump()});
    start(test::signed_in(svc));
    auto is_event = [](const std::string& type, const std::string& name) {
        return [=](const json& b) { return field(b, "type") == type && field(field(b, "data"), "app") == name; };
    };
    // The state report: the tracker has its baseline.
    auto state = await_request("POST", event_path, is_event("app_started", marker_entry));
    ASSERT_TRUE(state);

    // A launcher script that runs a while (a few of the watcher's cycles) as the shell,
    // then becomes the app: the same process, id and start time.
    test::Child launcher = test::spawn_child({"/bin/sh", "-c", "sleep 5; exec " + app.string() + " 600"}, false);
    auto started = await_request("POST", event_path, is_event("app_started", app_entry), state->index + 1);
    ASSERT_TRUE(started) << "no start reported for the app the shell became";
    EXPECT_EQ(body_of(started->request)["data"], (json{{"app", app_entry}, {"process", app_name}}));
    test::stop_child(launcher);
    auto closed = await_request("POST", event_path, is_event("app_closed", app_entry), started->index + 1);
    ASSERT_TRUE(closed);
    EXPECT_EQ(body_of(closed->request)["data"], (json{{"app", app_entry}, {"process", app_name}}));

    std::size_t starts = 0, closes = 0;
    for (const auto& e : requests_to(svc.requests(), "POST", event_path)) {
        starts += is_event("app_started", app_entry)(body_of(e.request));
        closes += is_event("app_closed", app_entry)(body_of(e.request));
    }
    EXPECT_EQ(starts, 1u);
    EXPECT_EQ(closes, 1u);
}

TEST_F(ProgramTest, AskedCommandRunsAfterTheUserAllowsItInTheNotification) {
    const fs::path marker = home.root() / "ran-ask";
    const std::string command = "echo outside-check && touch " + marker.string();
    Config config = test::signed_in(svc);
    config.run_commands = CommandMode::ask;
    feed.push(json::array({action(301, "run_command", {{"command", command}})}));
    start(config);

    const auto question = await_notification("Allow this command?");
    EXPECT_EQ(question.body, "\u201cOutside check\u201d wants to run this command on this computer:\n" + command);
    const std::vector<std::string> buttons{"a0", "Allow", "a1", "Don't allow"};
    ASSERT_GE(question.actions.size(), buttons.size());
    EXPECT_TRUE(std::equal(buttons.begin(), buttons.end(), question.actions.end() - 4)) << "buttons";
    EXPECT_FALSE(fs::exists(marker)) << "ran before it was allowed";

    notifications.invoke_action(question.id, "a0");

    auto result = await_result(301);
    ASSERT_TRUE(result);
    expect_compact_sorted(result->request);
    EXPECT_EQ(body_of(result->request), (json{{"id", 301},
                                              {"message", "Finished (exit code 0)"},
                                              {"ok", true},
                                              {"outputs", {{"exit_code", 0}, {"output", "outside-check"}}}}));
    EXPECT_TRUE(fs::exists(marker));
    const auto ran = await_notification("\u201cOutside check\u201d ran a command");
    EXPECT_EQ(ran.body, command);

    // Allowed once, remembered for the next time.
    std::ifstream stored(home.config_dir() / "corvane" / "desktop.json");
    const json saved = json::parse(stored, nullptr, false);
    EXPECT_EQ(saved.value("approved_commands", json()), json::array({command}));
}

TEST_F(ProgramTest, CommandIsRefusedAndNotRunWhenRunCommandsIsOff) {
    const fs::path marker = home.root() / "ran-off";
    Config config = test::signed_in(svc);
    config.run_commands = CommandMode::off;
    feed.push(json::array({action(302, "run_command", {{"command", "touch " + marker.string()}})}));
    start(config);

    auto result = await_result(302);
    ASSERT_TRUE(result);
    EXPECT_EQ(
        body_of(result->request),
        (json{{"id", 302}, {"message", "Run commands is off in the desktop app (Automations tab)"}, {"ok", false}}));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(shown("Allow this command?"), 0u);
}

// A command the program runs sees the descriptor limit the program was started with, not
// one raised for the program's own sake: programs that use select() or close every
// possible descriptor before they start another rely on the usual soft limit.
TEST_F(ProgramTest, ACommandSeesTheDescriptorLimitTheProgramWasStartedWith) {
    Config config = test::signed_in(svc);
    config.run_commands = CommandMode::on;
    feed.push(json::array({action(303, "run_command", {{"command", "ulimit -Sn; ulimit -Hn"}})}));
    start(config, {.open_files = std::make_pair(rlim_t{300}, rlim_t{600})});

    auto result = await_result(303);
    ASSERT_TRUE(result);
    EXPECT_EQ(body_of(result->request), (json{{"id", 303},
                                              {"message", "Finished (exit code 0)"},
                                              {"ok", true},
                                              {"outputs", {{"exit_code", 0}, {"output", "300\n600"}}}}));
}

// The web processes in the program's process group (WebKit's helpers join it).
std::size_t web_processes(pid_t group) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string text;
        if (!std::getline(in, text)) continue;
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        long parent = 0, pgrp = 0;
        if (!(rest >> state >> parent >> pgrp)) continue;
        count += pgrp == group && text.compare(open + 1, 15, "WebKitWebProces") == 0;
    }
    return count;
}

TEST_F(ProgramTest, ThirtyTypedQuestionsKeepAFewWebProcessesAndEachGetsItsResult) {
    // Each runs out of time unanswered: every one has a result to post.
    const std::int64_t expires = wallclock::unix_seconds() + 30;
    json batch = json::array();
    for (std::int64_t id = 401; id <= 430; ++id) {
        json item = action(id, "ask_text", {{"title", "Question " + std::to_string(id)}});
        item["expires_at"] = expires;
        batch.push_back(std::move(item));
    }
    // Still open for the service, whenever the program checks.
    svc.on("GET", actions_path, Reply{.body = json{{"actions", batch}}.dump()});
    feed.push(batch);
    start(test::signed_in(svc));

    std::size_t most = 0;
    auto results = await([&](const std::vector<Recorded>& log) -> std::optional<std::size_t> {
        most = std::max(most, web_processes(program->pid()));
        std::set<std::int64_t> ids;
        for (const auto& r : requests_to(log, "POST", result_path)) {
            const json id = field(body_of(r.request), "id");
            if (id.is_number_integer()) ids.insert(id.get<std::int64_t>());
        }
        if (ids.size() < 30) return std::nullopt;
        return ids.size();
    });
    ASSERT_TRUE(results) << "not every question got its result";
    for (std::int64_t id = 401; id <= 430; ++id) {
        const auto posted = results_for(id);
        ASSERT_EQ(posted.size(), 1u) << id;
        EXPECT_EQ(posted[0], (json{{"id", id}, {"message", "expired"}, {"ok", false}})) << id;
        EXPECT_EQ(shown("Question " + std::to_string(id)), 1u) << id;
    }
    // Three question windows and the main window, and one process kept ready at most.
    EXPECT_LE(most, 5u);
    std::printf("most web processes seen: %zu\n", most);
}

TEST_F(ProgramTest, ActionDeliveredTwiceIsShownAndAnsweredOnce) {
    feed.push(json::array({action(201, "notify", {{"title", "Once"}, {"message", "shown once"}})}));
    feed.push(json::array({action(201, "notify", {{"title", "Once"}, {"message", "shown once"}})}));
    feed.push(json::array({action(202, "notify", {{"title", "After"}, {"message", "a later action"}})}));
    start(test::signed_in(svc));

    // Notifications are shown in the order they are sent: a second "Once" would come
    // before "After".
    (void)await_notification("After");
    auto later = await_result(202);
    ASSERT_TRUE(later);
    EXPECT_EQ(shown("Once"), 1u);
    const auto once = results_for(201);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0], (json{{"id", 201}, {"message", "Shown"}, {"ok", true}}));
}

}  // namespace
}  // namespace corvane
