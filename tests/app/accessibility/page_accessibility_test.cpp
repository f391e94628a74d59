// The page as a screen reader reads it: the real web view under Xvfb with GTK's
// accessibility bridge on and an accessibility bus of its own, the tree read through
// AT-SPI from another process. Every text the page shows must be somewhere in that tree,
// with the page's words.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/shell/scheme.hpp"
#include "support/page_harness.hpp"
#include "support/process.hpp"

namespace {

using namespace corvane;
using Json = nlohmann::ordered_json;

// One harness for the whole test program, created by the first test and kept across tests; its
// display ends once, in the global environment's TearDown after all tests.
test::PageHarness* world = nullptr;

class WorldEnvironment : public testing::Environment {
public:
    void TearDown() override {
        if (world) world->end_display();
    }
};
// gtest owns the environment; the pointer is kept only so that registration happens during static
// initialisation.
const auto* environment = testing::AddGlobalTestEnvironment(new WorldEnvironment);

// One accessible object as the reader prints it: depth below the root, role, accessible name and
// text, the text empty when the reader sent none.
struct Node {
    int depth = 0;
    std::string role;
    std::string name;
    std::string text;
};

// Spaces folded, the object replacement marks of embedded children dropped.
std::string folded(const std::string& in) {
    // Each run of whitespace and object marks becomes one space, written only before a following
    // character, so leading and trailing runs vanish: "  a \n b  " gives "a b", and a mark between
    // a and b also gives "a b".
    std::string out;
    const std::string object_mark = "\xEF\xBF\xBC";  // U+FFFC
    bool space = false;
    for (std::size_t i = 0; i < in.size();) {
        if (in.compare(i, object_mark.size(), object_mark) == 0) {
            space = true;
            i += object_mark.size();
            continue;
        }
        // Only these ASCII whitespace bytes count; other bytes, multibyte UTF-8 included, are
        // copied unchanged.
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = true;
        } else {
            if (space && !out.empty()) out.push_back(' ');
            space = false;
            out.push_back(in[i]);
        }
        ++i;
    }
    return out;
}

// The tree of this process, read by tests/data/accessibility/read_tree.py (with the
// system's Python, which has the AT-SPI bindings) while the main loop answers its
// questions.
std::vector<Node> read_tree() {
    const std::string script = std::string(CORVANE_TEST_DATA) + "/accessibility/read_tree.py";
    // The reader is given this process's id to find its accessible tree.
    test::Child reader = test::spawn_child({"/usr/bin/python3", script, std::to_string(getpid())}, true);
    // Non-blocking so that reads inside pump_until never stall the main loop, which must keep
    // answering the reader's AT-SPI queries.
    fcntl(reader.out_fd, F_SETFL, fcntl(reader.out_fd, F_GETFL) | O_NONBLOCK);
    std::string output;
    bool ended = false;
    test::pump_until(
        [&] {
            char buffer[65536];
            for (;;) {
                // Drains everything available; n > 0 keeps reading, while 0 or −1 leaves the loop.
                const ssize_t n = read(reader.out_fd, buffer, sizeof buffer);
                if (n > 0) {
                    output.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                // Zero is end of output, meaning the reader finished; −1 with nothing yet returns
                // false so pumping continues.
                ended = n == 0;
                return ended;
            }
        },
        std::chrono::seconds(60));
    // Stops the child whether it finished or the 60 s ran out.
    test::stop_child(reader);
    EXPECT_TRUE(ended) << "the tree reader did not finish";
    std::vector<Node> nodes;
    std::size_t start = 0;
    // One JSON object per line; a trailing newline leaves no empty last line because start then
    // reaches output.size().
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        // Parsing without exceptions: a bad line becomes a discarded value instead of throwing.
        auto line = Json::parse(output.substr(start, end - start), nullptr, false);
        start = end + 1;
        // A bad or role-less line fails the test, but the remaining lines are still read.
        if (line.is_discarded() || !line.contains("role")) {
            ADD_FAILURE() << "tree reader: " << line.dump();
            continue;
        }
        // "text" may be missing or null, but "depth" and "name" must be present, since get would
        // throw otherwise.
        nodes.push_back({line["depth"].get<int>(), line["role"].get<std::string>(), line["name"].get<std::string>(),
                         line["text"].is_string() ? line["text"].get<std::string>() : ""});
    }
    return nodes;
}

// The texts a sighted user sees in the page of `label`, one per text node, as drawn (in
// capitals where the style sheet says so): a text under an element drawn as a picture
// with a label (role "img") counts as that label; marks hidden from assistive technology
// on purpose do not count.
std::vector<std::string> visible_texts(const std::string& label) {
    // The page script skips blank, hidden, zero-sized and aria-hidden text nodes, and a Set
    // removes duplicates, so each distinct text appears once.
    auto reply = Json::parse(test::run_js(label, R"(
        const out = [];
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const text = node.textContent.replace(/\s+/g, ' ').trim();
          const parent = node.parentElement;
          if (!text || !parent) continue;
          if (!parent.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
          const range = document.createRange();
          range.selectNodeContents(node);
          const box = range.getBoundingClientRect();
          if (box.width === 0 || box.height === 0) continue;
          if (parent.closest('[aria-hidden=true]')) continue;
          const picture = parent.closest('[role=img][aria-label]');
          const shown = getComputedStyle(parent).textTransform === 'uppercase' ? text.toUpperCase() : text;
          out.push(picture ? picture.getAttribute('aria-label') : shown);
        }
        return JSON.stringify([...new Set(out)]);)"),
                             nullptr, false);
    std::vector<std::string> texts;
    // A reply that is not a JSON array fails and yields an empty list, which expect_all_readable
    // then rejects.
    if (!reply.is_array()) {
        ADD_FAILURE() << "no texts from the page";
        return texts;
    }
    for (const auto& t : reply) texts.push_back(t.get<std::string>());
    return texts;
}

// Whether the tree holds `text` in a node's name or text (a paragraph's text holds the
// texts of its inline parts).
bool found(const std::vector<Node>& tree, const std::string& text) {
    // Substring match after folding both sides, so a short text is found inside a longer
    // paragraph; has_node instead needs the whole node to match.
    const std::string wanted = folded(text);
    for (const auto& node : tree) {
        if (folded(node.name).find(wanted) != std::string::npos) return true;
        if (folded(node.text).find(wanted) != std::string::npos) return true;
    }
    return false;
}

// Two spaces of indent per depth, printed in failure messages.
std::string dump(const std::vector<Node>& tree) {
    std::string out;
    for (const auto& n : tree)
        out += std::string(static_cast<std::size_t>(n.depth) * 2, ' ') + n.role + " \"" + n.name + "\" [" +
               folded(n.text) + "]\n";
    return out;
}

// Every visible text of the page in `label` is in the tree; the missing ones fail.
void expect_all_readable(const std::string& label) {
    const auto texts = visible_texts(label);
    // An empty list means the page script failed or the page is blank, and checking it would pass
    // without testing anything.
    ASSERT_FALSE(texts.empty());
    std::vector<Node> tree;
    std::vector<std::string> missing;
    // The web view builds its tree on demand; a first read may come before the page's.
    const bool complete = test::pump_until(
        [&] {
            tree = read_tree();
            missing.clear();
            for (const auto& t : texts)
                if (!found(tree, t)) missing.push_back(t);
            return missing.empty();
        },
        std::chrono::seconds(40));
    EXPECT_TRUE(complete) << "not readable: " << testing::PrintToString(missing) << "\n" << dump(tree);
}

// Whole-node match after folding the node's side only; `text` must be given already folded.
bool has_node(const std::vector<Node>& tree, const std::string& text) {
    for (const auto& n : tree)
        if (folded(n.name) == text || folded(n.text) == text) return true;
    return false;
}

// A status reply for the page: `signed_in` decides the track and the notifications state, and
// `update_state` fills update.state with a null version.
Json status(bool signed_in, const char* update_state) {
    Json track = Json::parse(R"({"title":"Age of Consent","artist":"New Order","album":null,"art_url":null,
        "duration_ms":315000,"position_ms":42000,"playing":false,"app":"Spotify"})");
    return {{"configured", signed_in},
            {"api_url", "https://corvane.test/api"},
            {"track", signed_in ? track : Json(nullptr)},
            {"version", "0.6.3"},
            {"update", {{"state", update_state}, {"version", nullptr}}},
            {"notifications", signed_in ? "reconnecting" : "off"}};
}

const Json kSendState = Json::parse(R"({"signed_in":true,"devices":[
    {"id":"p1","name":"Pixel 8","kind":"phone","online":true,"can_receive":true,"self":false},
    {"id":"w1","name":"Firefox","kind":"web","online":false,"can_receive":true,"self":false}],
    "devices_error":null,"ringing":true,"jobs":[
    {"id":1,"dir":"up","label":"notes.txt to Pixel 8","done":1536,"total":3145728,"state":"running","message":""},
    {"id":2,"dir":"down","label":"photo.jpg from Pixel 8","done":0,"total":0,"state":"failed","message":"That file is too big."}],
    "received":[{"id":"r1","kind":"file","from":"Pixel 8","title":"holiday.jpg","text":"","url":"",
    "path":"/home/user/Downloads/holiday.jpg","time":1700000000},
    {"id":"r2","kind":"link","from":"your browser","title":"","text":"","url":"https://corvane.test/x",
    "path":"","time":1700000001}],"save_dir":"/home/user/Downloads"})");

const Json kFilter = Json::parse(R"({"mode":"allow","apps":["spotify"],"known":[
    {"key":"spotify","name":"Spotify","live":true,"playing":true},
    {"key":"vlc","name":"VLC media player","live":true,"playing":false}]})");

const Json kAutomations = Json::parse(R"j({"enabled":true,"status":"error","error":"The service said no.",
    "asks":[{"id":7,"kind":"permission","automation":"Nightly backup","title":"Run this command?",
      "message":"rsync -a ~/Documents /mnt/backup","choices":["Allow once","Deny"],"extra":null,"expires_at":null}],
    "subscriptions":[{"type":"app_started","params":{"apps":["Spotify","Steam"]}},{"type":"screen","params":{}}],
    "actions":[{"type":"notify","on":true,"note":null},{"type":"speak","on":false,"note":"No speech program found"}],
    "triggers":[{"type":"startup","on":true,"note":null},{"type":"battery_level","on":true,"note":"This computer has no battery"}],
    "values":[{"type":"active_app","on":true,"note":null},{"type":"clipboard","on":false,"note":null}],
    "run_commands":"ask","approved_commands":["~/bin/backup.sh --quiet"],
    "log":[{"kind":"trigger","what":"app_started","ok":true,"message":"","detail":"Spotify","test":false,
        "automation":"Music at home","time":1700000000},
      {"kind":"action","what":"run_command","ok":false,"message":"Exit code 2","detail":"make deploy",
        "test":true,"automation":"Deploy","time":1700000000},
      {"kind":"action","what":"notify","ok":true,"message":"Shown","detail":"Time for a break",
        "test":false,"automation":"","time":1700000000}]})j");

class PageAccessibility : public testing::Test {
protected:
    void SetUp() override {
        if (!world) world = new test::PageHarness(1, true);
        world->calls.clear();
        world->script.clear();
        // Replies for calls the test's script does not name: no automation asks and a null
        // check_updates.
        world->fallback = {{"automations_state", Json::parse(R"({"asks":[]})")}, {"check_updates", nullptr}};
    }
    void TearDown() override {
        if (world) world->close_all();  // none when the harness could not be set up
    }
};

TEST_F(PageAccessibility, SignedOutMainWindowAndTheFooterAfterCheckNow) {
    world->script = {{"status", status(false, "idle")},
                     {"send_state", Json::parse(R"({"signed_in":false,"devices":[],"devices_error":null,
                        "ringing":false,"jobs":[],"received":[],"save_dir":"/home/user/Downloads"})")},
                     {"check_updates", nullptr}};
    world->open("main", shell::page_address("index.html"));
    // Waits until the page has drawn the status before reading the tree.
    ASSERT_TRUE(test::page_shows("main", "Version 0.6.3"));
    expect_all_readable("main");
    // The version must be a node's whole text, not only part of a larger one.
    EXPECT_TRUE(has_node(read_tree(), "Version 0.6.3")) << dump(read_tree());

    // After the click, the page's next status call reports the failed check.
    world->script["status"] = status(false, "error");
    test::run_js("main",
                 "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Check now').click();"
                 "return 1;");
    ASSERT_TRUE(test::page_shows("main", "Couldn't check for updates"));
    // Polled because the accessible tree changes after the page does; the footer then holds
    // version and message as one text.
    EXPECT_TRUE(test::pump_until([] { return has_node(read_tree(), "Version 0.6.3 · Couldn't check for updates"); },
                                 std::chrono::seconds(30)))
        << dump(read_tree());
}

TEST_F(PageAccessibility, SignedInMainWindow) {
    // Two asks make the tab show the count 2, which the test waits for together with the filter's
    // app list before reading the tree.
    world->script = {{"status", status(true, "up_to_date")},
                     {"send_state", kSendState},
                     {"media_filter", kFilter},
                     {"automations_state", Json::parse(R"({"asks":[{"id":1},{"id":2}]})")}};
    world->open("main", shell::page_address("index.html"));
    ASSERT_TRUE(test::page_shows("main", "Automations 2"));
    ASSERT_TRUE(test::page_shows("main", "VLC media player"));
    expect_all_readable("main");
}

TEST_F(PageAccessibility, AutomationsTab) {
    world->script = {{"status", status(true, "idle")}, {"send_state", kSendState}, {"automations_state", kAutomations}};
    world->open("main", shell::page_address("index.html"));
    ASSERT_TRUE(test::page_shows("main", "Automations 1"));
    // Opens the Automations panel by clicking the tab whose text includes its name.
    test::run_js("main",
                 "[...document.querySelectorAll('[role=tab]')].find(b => b.textContent.includes('Automations'))"
                 ".click(); return 1;");
    ASSERT_TRUE(test::page_shows("main", "Recent activity"));
    ASSERT_TRUE(test::page_shows("main", "Time for a break"));
    expect_all_readable("main");
}

TEST_F(PageAccessibility, QuestionWindow) {
    // Only ask_get is scripted; other calls get the fallback replies.
    world->script["ask_get"] = Json::parse(R"({"id":44,"kind":"ask_number","automation":"Thermostat",
        "title":"Which temperature?","message":"Between the two marks.","choices":[],"extra":{"min":15,"max":26.5},
        "expires_at":1900000000})");
    // The fragment's 44 matches the scripted ask's id.
    world->open("ask-44", shell::page_address("index.html#ask=44"), 400, 280);
    // The page shows the range from the ask's min and max.
    ASSERT_TRUE(test::page_shows("ask-44", "From 15 to 26.5"));
    expect_all_readable("ask-44");
}

}  // namespace
