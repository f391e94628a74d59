// Pictures of the page in the real web view under Xvfb, for looking at: the main window
// signed out, signed in with devices and received items, with transfers under way, its
// failures, waits and update states; the Automations tab signed out, switched off,
// connecting, in error, with the "Always" warning, each run-command mode, a long and an
// empty activity list and the waiting questions; and the question windows (asking,
// long, answered, over), each in the dark and the light theme. Commands the program can
// answer at rest come from its own table; the states it cannot reach without a service
// (devices, transfers, questions) are scripted replies on the bridge.
//
//   page_screenshots OUT_DIR
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/shell/scheme.hpp"
#include "support/page_harness.hpp"

namespace {

using namespace corvane;
using Json = nlohmann::ordered_json;

// A cover picture as a data: address (the policy allows data: pictures).
constexpr const char* kCover =
    "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='56' height='56'%3E%3Cdefs%3E"
    "%3ClinearGradient id='g' x1='0' y1='0' x2='1' y2='1'%3E%3Cstop offset='0' stop-color='%237c5cff'/%3E"
    "%3Cstop offset='1' stop-color='%23f472b6'/%3E%3C/linearGradient%3E%3C/defs%3E"
    "%3Crect width='56' height='56' fill='url(%23g)'/%3E%3C/svg%3E";

// Reply for the "status" command. Signed out gives no track and notifications "off"; signed in
// gives a fixed playing track at 42 s of 315 s, with the cover. update defaults to up to date with
// no version; states pass downloading, error, checking or restarting instead.
Json status(bool signed_in, Json update = Json::parse(R"({"state":"up_to_date","version":null})")) {
    Json track = Json::parse(R"({"title":"Age of Consent","artist":"New Order","album":"Power, Corruption & Lies",
        "art_url":null,"duration_ms":315000,"position_ms":42000,"playing":true,"app":"Spotify"})");
    // Set after parsing because the cover lives in kCover rather than in the JSON text.
    track["art_url"] = kCover;
    // Json is ordered_json, so the reply keeps this key order.
    Json out = {{"configured", signed_in},
                {"api_url", "https://corvane.space/api"},
                {"track", signed_in ? track : Json(nullptr)},
                {"version", "0.6.3"},
                {"update", update},
                {"notifications", signed_in ? "receiving" : "off"}};
    return out;
}

// Four devices: online and offline ones, one that cannot receive, and a web one; none is this
// computer.
const Json kDevices = Json::parse(R"([
  {"id":"p1","name":"Pixel 8","kind":"phone","online":true,"can_receive":true,"self":false},
  {"id":"d1","name":"Studio desktop","kind":"desktop","online":false,"can_receive":true,"self":false},
  {"id":"t1","name":"Old tablet","kind":"tablet","online":true,"can_receive":false,"self":false},
  {"id":"w1","name":"Firefox","kind":"web","online":true,"can_receive":true,"self":false}])");

// One received item of each kind, with times falling so the list reads newest first; only the file
// has a path and only the link has a URL.
const Json kReceived = Json::parse(R"([
  {"id":"r1","kind":"file","from":"Pixel 8","title":"IMG_20240611_183205.jpg","text":"","url":"",
   "path":"/home/user/Downloads/IMG_20240611_183205.jpg","time":1718123525},
  {"id":"r2","kind":"link","from":"your browser","title":"","text":"",
   "url":"https://en.wikipedia.org/wiki/Power,_Corruption_%26_Lies","path":"","time":1718120000},
  {"id":"r3","kind":"text","from":"Pixel 8","title":"","text":"Door code is 4711, see you at eight!","url":"",
   "path":"","time":1718110000},
  {"id":"r4","kind":"clipboard","from":"Studio desktop","title":"","text":"ssh -L 8080:localhost:80 studio","url":"",
   "path":"","time":1718100000}])");

// Reply for "send_state"; devices_error is always null and save_dir is fixed here, so states that
// need something else overwrite the field afterwards (devices-error, saved-and-use-downloads).
Json send_state(bool signed_in, Json devices, Json jobs, Json received, bool ringing) {
    return {{"signed_in", signed_in}, {"devices", devices},   {"devices_error", nullptr},          {"ringing", ringing},
            {"jobs", jobs},           {"received", received}, {"save_dir", "/home/user/Downloads"}};
}

// Allow mode with only spotify chosen; the known apps cover live and playing, live and paused, and
// one that is not live.
const Json kFilter = Json::parse(R"({"mode":"allow","apps":["spotify"],"known":[
  {"key":"spotify","name":"Spotify","live":true,"playing":true},
  {"key":"vlc","name":"VLC media player","live":true,"playing":false},
  {"key":"firefox","name":"Firefox","live":false,"playing":false}]})");

// One picture of the main window: script answers the page's commands and ready is waited for, then
// then_script runs and then_ready is waited for.
struct State {
    // The stem of the picture's file name; main adds "-dark" or "-light" and ".png".
    std::string name;
    // Command name to reply; main puts it on the harness before the page opens.
    std::map<std::string, Json> script;
    std::string ready;        // a text the page shows once it has the state
    std::string then_script = "";  // run in the page once ready (clicks, typing)
    // Checked only when then_script is not empty.
    std::string then_ready = "";
    std::map<std::string, std::string> errors = {};  // commands that fail with that text
    std::set<std::string> held = {};                 // commands that never answer
};

// Page script: a click on the button reading `words`, then a moment for the page.
std::string click(const std::string& words) {
    // Finds the first button whose trimmed text equals words exactly; Json(words).dump() makes a
    // quoted, escaped script string, so quotes in words stay inside it. If no button matches, find
    // gives undefined and .click() throws in the page. The 50 ms pause lets the page redraw before
    // the next step.
    return "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === " + Json(words).dump() +
           ").click(); await new Promise(r => setTimeout(r, 50));";
}
// Matches with includes rather than equality because the tab label can carry a count, as in
// "Automations 2".
const std::string kAutomationsTab =
    "[...document.querySelectorAll('[role=tab]')].find(b => b.textContent.includes('Automations')).click();"
    "await new Promise(r => setTimeout(r, 50));";

// The R"j( delimiter is needed because the text contains )" (after espeak-ng), which would end a
// plain R"( literal. The state has one pending ask, three subscriptions, some switched-off actions
// and values, notes on some capabilities, run_commands "ask" with one approved command, and three
// log entries, one of them a failed test run.
const Json kAutomations = Json::parse(R"j({"enabled":true,"status":"ready","error":null,
   "asks":[{"id":9007199254740993,"kind":"ask","automation":"Leaving work","title":"Lock the office PC?",
     "message":"","choices":["Lock","Not now"],"extra":null,"expires_at":null}],
   "subscriptions":[{"type":"app_started","params":{"apps":["Spotify","Steam"]}},
     {"type":"idle","params":{"minutes":[5,15]}},{"type":"battery_level","params":{"levels":[20,80]}}],
   "actions":[{"type":"notify","on":true,"note":null},{"type":"open_url","on":true,"note":null},
     {"type":"open_app","on":false,"note":null},{"type":"lock_screen","on":true,"note":null},
     {"type":"speak","on":false,"note":"No speech program found (install espeak-ng)"}],
   "triggers":[{"type":"startup","on":true,"note":null},{"type":"app_started","on":true,"note":null},
     {"type":"idle","on":true,"note":null},{"type":"battery_level","on":true,"note":"This computer has no battery"}],
   "values":[{"type":"active_app","on":true,"note":null},{"type":"clipboard","on":false,"note":null}],
   "run_commands":"ask","approved_commands":["~/bin/backup.sh --quiet"],
   "log":[{"kind":"trigger","what":"app_started","ok":true,"message":"","detail":"Spotify","test":false,
       "automation":"Music at home","time":1700000000},
     {"kind":"action","what":"run_command","ok":false,"message":"Exit code 2","detail":"make deploy",
       "test":true,"automation":"Deploy","time":1700000000},
     {"kind":"action","what":"notify","ok":true,"message":"","detail":"Time for a break",
       "test":false,"automation":"","time":1700000000}]})j");

// The automations state above with `patch` merged in (RFC 7396).
Json automations(const char* patch) {
    // merge_patch merges nested objects, replaces arrays and scalars, and deletes keys set to
    // null. Example: automations(R"({"enabled":false,"asks":[]})") keeps every other field of
    // kAutomations but is switched off and has no asks.
    Json out = kAutomations;
    out.merge_patch(Json::parse(patch));
    return out;
}

// `n` activity entries, newest first, of every kind.
Json log_entries(int n) {
    // Every third entry (i % 3 == 0) is an "idle" trigger and the others take an action name by i
    // % 5; entries with i % 4 == 1 fail with a message, odd entries get the long detail and the
    // automation "Evening", only i == 2 is a test, and times step back 60 s each. Example: i = 1
    // gives the action open_url, failed with "Not allowed here", with the detail and "Evening", at
    // 1700000000 − 60.
    Json out = Json::array();
    const char* what[] = {"notify", "open_url", "speak", "set_volume", "clipboard"};
    for (int i = 0; i < n; ++i) {
        const bool trigger = i % 3 == 0;
        out.push_back({{"kind", trigger ? "trigger" : "action"},
                       {"what", trigger ? "idle" : what[i % 5]},
                       {"ok", i % 4 != 1},
                       {"message", i % 4 == 1 ? "Not allowed here" : ""},
                       {"detail", i % 2 ? "A detail long enough to be cut where the line ends, as it goes on" : ""},
                       {"test", i == 2},
                       {"automation", i % 2 ? "Evening" : ""},
                       {"time", 1700000000 - i * 60}});
    }
    return out;
}

// asks are emptied so no question shows beside the activity list; 11 entries make the page offer
// "Show all 11".
Json with_log(int n) {
    Json out = kAutomations;
    out["asks"] = Json::array();
    out["log"] = log_entries(n);
    return out;
}

// The first five states use positional initialisers, which leave errors and held empty; the rest
// name their fields. The signed-in state's automations_state carries only two ask ids, enough for
// the tab to read "Automations 2". States with no then_script are pictured as soon as ready shows.
std::vector<State> main_states() {
    // Empty array used for devices, jobs and received wherever a state has none.
    const Json none = Json::array();
    // The transfers state pins an upload under way at 47185920 of 131072000 bytes, a download of
    // unknown size (total 0), a failed one with its message and a finished one; its then_script
    // fills the text box, fires an input event so the page sees the value, and clicks "Send text",
    // whose scripted reply makes "✓ Sent to Pixel 8" show. The two sign-in states differ only in
    // how sign_in answers: held never answers, and errors fails it with a text.
    return {
        {"signed-out",
         {{"status", status(false)}, {"send_state", send_state(false, none, none, none, false)}},
         "Sign in with Discord",
         "",
         ""},
        {"signed-in",
         {{"status", status(true)},
          {"send_state", send_state(true, kDevices, none, kReceived, false)},
          {"media_filter", kFilter},
          {"automations_state", Json::parse(R"({"asks":[{"id":1},{"id":2}]})")}},
         "Automations 2",
         "",
         ""},
        {"transfers",
         {{"status", status(true, Json::parse(R"({"state":"downloading","version":"0.7.0"})"))},
          {"send_state", send_state(true, kDevices, Json::parse(R"([
             {"id":4,"dir":"up","label":"holiday-video.mp4 to Pixel 8","done":47185920,"total":131072000,"state":"running","message":""},
             {"id":3,"dir":"down","label":"scan.pdf from Studio desktop","done":524288,"total":0,"state":"running","message":""},
             {"id":2,"dir":"down","label":"backup.tar from Studio desktop","done":0,"total":0,"state":"failed","message":"That file is too big."},
             {"id":1,"dir":"up","label":"notes.txt to Pixel 8","done":1536,"total":1536,"state":"done","message":""}])"),
                                    Json::array({kReceived[0]}), true)},
          {"send_text", "Sent to Pixel 8"}},
         "holiday-video.mp4",
         "const t = document.querySelector('textarea'); t.value = 'https://corvane.space';"
         "t.dispatchEvent(new Event('input')); await new Promise(r => setTimeout(r, 0));"
         "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Send text').click(); return 1;",
         "✓ Sent to Pixel 8"},
        {"automations",
         {{"status", status(true)},
          {"send_state", send_state(true, kDevices, none, none, false)},
          {"automations_state", kAutomations}},
         "Automations 1",
         kAutomationsTab + "return 1;",
         "Recent activity"},
        {"no-devices",
         {{"status", status(true, Json::parse(R"({"state":"error","version":null})"))},
          {"send_state", send_state(true, none, none, none, false)}},
         "to send things there",
         "",
         ""},
        {.name = "automations-signed-out",
         .script = {{"status", status(false)}, {"send_state", send_state(false, none, none, none, false)}},
         .ready = "Sign in with Discord",
         .then_script = kAutomationsTab + "return 1;",
         .then_ready = "Sign in on the Home tab first"},
        {.name = "automations-off",
         .script = {{"status", status(true)}, {"send_state", send_state(true, kDevices, none, none, false)}, {"automations_state", automations(R"({"enabled":false,"asks":[]})")}},
         .ready = "Automations",
         .then_script = kAutomationsTab + "return 1;",
         .then_ready = "Recent activity"},
        {.name = "automations-connecting",
         .script = {{"status", status(true)}, {"send_state", send_state(true, kDevices, none, none, false)}, {"automations_state", automations(R"({"status":"connecting","asks":[],"log":[],
            "subscriptions":[]})")}},
         .ready = "Automations",
         .then_script = kAutomationsTab + "return 1;",
         .then_ready = "Nothing yet. What automations do here"},
        {.name = "automations-error",
         .script = {{"status", status(true)}, {"send_state", send_state(true, kDevices, none, none, false)}, {"automations_state", automations(R"({"status":"error","asks":[],
            "error":"Couldn't reach Corvane. Check your connection and try again."})")}},
         .ready = "Automations",
         .then_script = kAutomationsTab + "return 1;",
         .then_ready = "Can't reach Corvane right now"},
        {.name = "automations-always-warning",
         .script = {{"status", status(true)}, {"send_state", send_state(true, kDevices, none, none, false)}, {"automations_state", automations(R"({"asks":[]})")}},
         .ready = "Automations",
         .then_script = kAutomationsTab + "await new Promise(r => setTimeout(r, 300));" + click("Always") +
                        "document.querySelector('[role=alert]').scrollIntoView(); return 1;",
         .then_ready = "Run any command without asking?"},
        {.name = "automations-commands-off",
         .script = {{"status", status(true)}, {"send_state", send_state(true, kDevices, none, none, false)}, {"automations_state", automations(R"({"asks":[],"run_commands":"off"})")}},
         .ready = "Automations",
         .then_script = kAutomationsTab + "return 1;",
         .then_ready = "Commands are never run."},
        {.name = "automations-commands-on",
         .script = {{"status", status(true)}, {"send_state", send_state(true, kDevices, none, none, false)}, {"automations_state", automations(R"({"asks":[],"run_commands":"on",
            "approved_commands":["~/bin/backup.sh --quiet","notify-send 'A long command with options' --urgency=critical --expire-time=10000"]})")}},
         .ready = "Automations",
         .then_script = kAutomationsTab + "return 1;",
         .then_ready = "Every command your automations send runs straight away."},
        {.name = "automations-log-show-all",
         .script = {{"status", status(true)}, {"send_state", send_state(true, kDevices, none, none, false)}, {"automations_state", with_log(11)}},
         .ready = "Automations",
         .then_script = kAutomationsTab + "return 1;",
         .then_ready = "Show all 11"},
        {.name = "automations-log-show-less",
         .script = {{"status", status(true)}, {"send_state", send_state(true, kDevices, none, none, false)}, {"automations_state", with_log(11)}},
         .ready = "Automations",
         .then_script = kAutomationsTab + "await new Promise(r => setTimeout(r, 300));" + click("Show all 11") +
                        "return 1;",
         .then_ready = "Show less"},
        {.name = "automations-questions",
         .script = {{"status", status(true)}, {"send_state", send_state(true, kDevices, none, none, false)}, {"automations_state", automations(R"j({"asks":[
            {"id":1,"kind":"ask","automation":"Leaving work","title":"Lock the office PC?","message":"",
             "choices":["Lock","Not now"],"extra":null,"expires_at":null},
            {"id":2,"kind":"permission","automation":"Nightly backup","title":"Run this command?",
             "message":"rsync -a ~/Documents /mnt/backup","choices":["Allow once","Always","Deny"],"extra":null,"expires_at":null},
            {"id":3,"kind":"ask_text","automation":"Arriving home","title":"What should the lights say?",
             "message":"","choices":[],"extra":{"placeholder":"Welcome back"},"expires_at":null},
            {"id":4,"kind":"ask_number","automation":"Thermostat","title":"Which temperature?","message":"",
             "choices":[],"extra":{"min":15,"max":26.5},"expires_at":null}]})j")}},
         .ready = "Automations 4",
         .then_script = kAutomationsTab + "return 1;",
         .then_ready = "Which temperature?"},
        {.name = "sign-in-waiting",
         .script = {{"status", status(false)}, {"send_state", send_state(false, none, none, none, false)}},
         .ready = "Sign in with Discord",
         .then_script = click("Sign in with Discord") + "return 1;",
         .then_ready = "Waiting for browser…",
         .held = {"sign_in"}},
        {.name = "sign-in-error",
         .script = {{"status", status(false)}, {"send_state", send_state(false, none, none, none, false)}},
         .ready = "Sign in with Discord",
         .then_script = click("Sign in with Discord") + "return 1;",
         .then_ready = "sign-in timed out",
         .errors = {{"sign_in", "sign-in timed out"}}},
        {.name = "send-failed",
         .script = {{"status", status(true)}, {"send_state", send_state(true, kDevices, none, none, false)}},
         .ready = "Send clipboard",
         .then_script = click("Send clipboard") + "return 1;",
         .then_ready = "Your clipboard is empty (or isn't text).",
         .errors = {{"send_clipboard_to", "Your clipboard is empty (or isn't text)."}}},
        {.name = "devices-error",
         .script = {{"status", status(true)},
                    {"send_state", [&] {
                         // Signed in with no devices and a device error, so the page shows the
                         // error text instead of a device list; there is no second step.
                         Json out = send_state(true, none, none, none, false);
                         out["devices_error"] = "Couldn't reach Corvane. Check your connection and try again.";
                         return out;
                     }()}},
         .ready = "Couldn't reach Corvane."},
        {.name = "paused-no-cover",
         .script = {{"status", [&] {
                         // An update check under way and a paused track with no cover, no app name
                         // and a title longer than one line.
                         Json out = status(true, Json::parse(R"({"state":"checking","version":null})"));
                         out["track"]["playing"] = false;
                         out["track"]["art_url"] = nullptr;
                         out["track"]["app"] = "";
                         out["track"]["title"] = "A Very Long Song Title That Does Not Fit On One Line At All";
                         return out;
                     }()},
                    {"send_state", send_state(true, kDevices, none, none, false)}},
         .ready = "Checking for updates…"},
        {.name = "update-restarting",
         .script = {{"status", status(true, Json::parse(R"({"state":"restarting","version":"0.7.0"})"))},
                    {"send_state", send_state(true, kDevices, none, none, false)}},
         .ready = "Restarting to update to v0.7.0…"},
        {.name = "saved-and-use-downloads",
         .script = {{"status", status(false)},
                    {"send_state", [&] {
                         // A save folder too long for one line; get_config gives a different
                         // folder, and set_config and set_autostart answer null, so the click on
                         // Save can end in "Saved.".
                         Json out = send_state(false, none, none, none, false);
                         out["save_dir"] = "/home/user/Incoming/from-my-devices/with/a/rather/long/path/name";
                         return out;
                     }()},
                    {"get_config", Json::parse(R"({"api_url":"https://corvane.space/api","access_token":"",
                        "refresh_token":"","save_dir":"/home/user/Incoming","scrobble_listenbrainz":true,
                        "notifications":true,"open_links":false})")},
                    {"set_config", nullptr},
                    {"set_autostart", nullptr},
                    {"media_filter", Json::parse(R"({"mode":"deny","apps":[],"known":[]})")}},
         .ready = "Use Downloads",
         .then_script = click("Save") + "window.scrollTo(0, document.body.scrollHeight); return 1;",
         .then_ready = "Saved."},
        {.name = "long-names",
         .script = {{"status", status(true)},
                    {"send_state",
                     send_state(true, Json::parse(R"([
                        {"id":"p1","name":"The phone with a name far too long for one chip in this window","kind":"phone","online":true,"can_receive":true,"self":false},
                        {"id":"d1","name":"Studio desktop","kind":"desktop","online":false,"can_receive":true,"self":false}])"),
                                none, none, false)},
                    {"media_filter", [] {
                         // Twelve known players, app1 to app12, of which only app1 and app2 are
                         // live, only app1 plays and app2 is chosen; for example, i = 3 gives live
                         // false and playing false.
                         Json out = Json::parse(R"({"mode":"allow","apps":["app2"],"known":[]})");
                         for (int i = 1; i <= 12; ++i)
                             out["known"].push_back({{"key", "app" + std::to_string(i)},
                                                     {"name", "Player number " + std::to_string(i)},
                                                     {"live", i < 3},
                                                     {"playing", i == 1}});
                         return out;
                     }()}},
         .ready = "Player number 12",
         .then_script = "document.querySelector('.apps').scrollIntoView(); return 1;",
         .then_ready = "Player number 12"},
    };
}

// One question window: view is the reply to "ask_get", and then_script, if any, acts on the window
// before then_ready is waited for.
struct Question {
    std::string name;
    Json view;
    std::string then_script = "";
    std::string then_ready = "";
};

// One question each of ask_text, permission and ask_number, plus ask questions, one with a
// ten-line message; all share the same expiry. question-sent clicks the primary button and,
// because main answers "ask_answer" with null, waits for "✓ Sent".
std::vector<Question> questions() {
    return {
        {"question-text", Json::parse(R"({"id":42,"kind":"ask_text","automation":"Arriving home",
            "title":"What should the lights say?","message":"Shown on the hallway display.\nKeep it short.",
            "choices":[],"extra":{"placeholder":"Welcome back"},"expires_at":1900000000})")},
        {"question-permission", Json::parse(R"({"id":43,"kind":"permission","automation":"Nightly backup",
            "title":"Run this command?","message":"rsync -a ~/Documents /mnt/backup","choices":["Allow once","Always","Deny"],
            "extra":null,"expires_at":1900000000})")},
        {"question-number", Json::parse(R"({"id":44,"kind":"ask_number","automation":"Thermostat",
            "title":"Which temperature?","message":"","choices":[],"extra":{"min":15,"max":26.5},
            "expires_at":1900000000})")},
        {"question-long", Json::parse(R"({"id":45,"kind":"ask","automation":"Morning",
            "title":"Read the whole note first?","message":"Line one of a long note.\nLine two goes on.\nLine three.\nLine four.\nLine five.\nLine six.\nLine seven.\nLine eight.\nLine nine.\nThe last line.",
            "choices":["Yes","No"],"extra":null,"expires_at":1900000000})")},
        {"question-sent", Json::parse(R"({"id":46,"kind":"ask","automation":"Door","title":"Open the door?",
            "message":"Someone rang.","choices":["Open","Keep closed"],"extra":null,"expires_at":1900000000})"),
         "document.querySelector('button.primary').click(); return 1;", "✓ Sent"},
    };
}

// Gives the page 400 ms to paint, then snapshots the window by its label and prints one "wrote" or
// "FAILED" line per file; the result feeds main's ok.
bool shoot(const std::string& label, const std::filesystem::path& file) {
    test::pump_for(std::chrono::milliseconds(400));  // let the page paint
    bool ok = test::snapshot(label, file.string());
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.c_str());
    return ok;
}

}  // namespace

// Writes every picture twice, dark and then light, into OUT_DIR (default "screenshots"): first
// each main-window state, then each question window, then a question that is already over. Each
// step and check folds into ok, so a failure marks the run while the remaining pictures are still
// taken; the exit status is 1 if anything failed.
int main(int argc, char** argv) {
    std::filesystem::path out = argc > 1 ? argv[1] : "screenshots";
    // Creates parent folders as well, and does nothing if the folder already exists.
    std::filesystem::create_directories(out);
    test::PageHarness world(1);
    // Set once, unlike script, errors and held, which each state below replaces.
    world.fallback = {{"automations_state", Json::parse(R"({"asks":[]})")}};
    bool ok = true;
    // Scheme 1 is the dark theme and 2 the light one; the word goes into each file name.
    for (auto [scheme, theme] : {std::pair{1u, "dark"}, std::pair{2u, "light"}}) {
        for (const auto& state : main_states()) {
            // Replaced whole for every state before its page opens, so one state's held commands
            // or errors never carry into the next.
            world.script = state.script;
            world.errors = state.errors;
            world.held = state.held;
            // Every state opens a fresh main window on index.html.
            world.open("main", shell::page_address("index.html"));
            ok &= world.set_color_scheme(scheme, "main");
            // The picture is still taken if the text never shows; ok just becomes false.
            ok &= test::page_shows("main", state.ready);
            if (!state.then_script.empty()) {
                test::run_js("main", state.then_script);
                ok &= test::page_shows("main", state.then_ready);
            }
            ok &= shoot("main", out / (state.name + "-" + theme + ".png"));
            // Anything other than the text of an empty JSON array counts as a failure.
            ok &= test::violations("main") == "[]";
            // Closes every window, so the next state starts from a new page.
            world.close_all();
        }
        for (const auto& q : questions()) {
            // ask_get replies with the question and ask_answer replies with null.
            world.script = {{"ask_get", q.view}, {"ask_answer", nullptr}};
            // Cleared because the last main state's errors and held would otherwise stay on the
            // harness.
            world.errors.clear();
            world.held.clear();
            // The id's JSON text names both the window and the page address: id 42 gives the label
            // "ask-42" and "index.html#ask=42".
            std::string id = q.view["id"].dump();
            // Question windows are opened at 400 by 280.
            world.open("ask-" + id, shell::page_address("index.html#ask=" + id), 400, 280);
            ok &= world.set_color_scheme(scheme, "ask-" + id);
            // Waits for the question's own title.
            ok &= test::page_shows("ask-" + id, q.view["title"].get<std::string>());
            if (!q.then_script.empty()) {
                test::run_js("ask-" + id, q.then_script);
                ok &= test::page_shows("ask-" + id, q.then_ready);
            }
            ok &= shoot("ask-" + id, out / (q.name + "-" + theme + ".png"));
            ok &= test::violations("ask-" + id) == "[]";
            world.close_all();
        }
        // A question that is already over when its window opens.
        world.script = {{"ask_get", nullptr}};
        world.errors.clear();
        world.held.clear();
        // 47 matches none of the question ids, which run from 42 to 46.
        world.open("ask-47", shell::page_address("index.html#ask=47"), 400, 280);
        ok &= world.set_color_scheme(scheme, "ask-47");
        ok &= test::page_shows("ask-47", "This question is over.");
        ok &= shoot("ask-47", out / (std::string("question-over-") + theme + ".png"));
        world.close_all();
    }
    // Ends the display only after both themes are done.
    world.end_display();
    if (!ok) std::fprintf(stderr, "some pictures are missing or the page was not as expected\n");
    // _exit skips stdio flushing, destructors and atexit handlers, so stdout is flushed by hand
    // first.
    std::fflush(stdout);
    _exit(ok ? 0 : 1);
}
