// Receiving items as the user meets them: feed entries handed to the transfers become
// desktop notifications on a (fake) notification server, clipboard copies on a real X
// server, links opened through a stub opener, and entries of the received list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "notify/clipboard.hpp"
#include "notify/service.hpp"
#include "receive/receive.hpp"
#include "support/fake_notification_server.hpp"
#include "support/session_bus.hpp"
#include "support/stub_opener.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

using namespace corvane;
using namespace std::chrono_literals;
using nlohmann::json;
using notify::LocalOperation;
using send::Received;

namespace {

// One private bus, notification server, X server and stub opener for the whole program:
// the notification thread and the clipboard are process-wide.
struct Desktop {
    // Members are built in this order and torn down in reverse; the opener is given home.root(),
    // so home must stay declared before it.
    test::TempHome home;
    test::SessionBus bus;
    test::FakeNotificationServer notes;
    test::Xvfb x;
    test::StubOpener opener{home.root()};
};

// Null outside the Receive suite: SetUpTestSuite creates it before the first Receive test and
// TearDownTestSuite deletes it after the last, so only fixture tests may use desk->.
Desktop* desk = nullptr;

class Receive : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desk = new Desktop; }
    static void TearDownTestSuite() {
        delete desk;
        desk = nullptr;
    }

    // Each test gets a fresh state from a default Config, so the received list starts empty and
    // open_links starts at its default; the inbox shares that state and gets a default Ringer.
    std::shared_ptr<AppState> state = std::make_shared<AppState>(Config{});
    receive::Inbox inbox{state, ring::Ringer()};
    // wait_for_notify(n) waits for the n-th notification the shared server has had, counted from
    // 1, so shown must track how many it has already had;
    // AFreshLinkNoApplicationCanOpenIsAnnounced resets it from notifies().size() before waiting.
    std::size_t shown = 0;

    // Hands the item over and returns the notification it made, if any: a marker
    // notification sent after it shows that nothing came before.
    std::optional<test::NotifyCall> receive(json item) {
        // Worked example: with shown at 4, an item that makes a notification puts it at 5 and the
        // marker at 6, and shown ends at 6; an item that makes none leaves the marker at 5, and
        // shown ends at 5.
        inbox.handle(std::move(item));
        notify::Cmd::Show marker;
        marker.key = "marker";
        marker.title = "marker";
        notify::queue(marker);
        auto first = desk->notes.wait_for_notify(++shown);
        if (first.summary == "marker") return std::nullopt;
        auto after = desk->notes.wait_for_notify(++shown);
        // Catches an item that made two notifications: the second would sit where the marker
        // should be, and shown would fall one behind for the next call.
        EXPECT_EQ(after.summary, "marker");
        return first;
    }

    // The copy is newest first, as ReceivedList shows, so front() is the last item remembered.
    std::deque<Received> received() { return state->sends.received.copy(); }
};

// Actions arrive as a flat list of identifier and label pairs, as in the freedesktop notification
// spec; the "default" pair is the click on the notification itself and is not a button. The i + 1
// bound drops a trailing identifier that has no label. Example: {"default", "", "a0", "Open",
// "a1", "Copy"} gives {"Open", "Copy"}.
std::vector<std::string> labels(const test::NotifyCall& call) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < call.actions.size(); i += 2) {
        if (call.actions[i] != "default") out.push_back(call.actions[i + 1]);
    }
    return out;
}

// Keys in extra overwrite the base ones, so item("clipboard", {{"id", "c2"}}) has the id "c2"
// rather than "i-clipboard", while the sender stays a phone named Pixel and the time stays 77.
json item(std::string kind, json extra = json::object()) {
    json j = {{"id", "i-" + kind}, {"kind", kind}, {"from", {{"kind", "phone"}, {"name", "Pixel"}}}, {"time", 77}};
    for (auto& [k, v] : extra.items()) j[k] = v;
    return j;
}

}  // namespace

// Read from the cases with now = 1000 (fields: id, kind, age, sender, title, time): an id that is
// empty, null, missing or boolean, or an item that is not an object, gives nothing; a number id
// becomes its text; a kind that is not a string becomes empty; an age that is fractional or too
// large becomes 0; a time that is not an integer becomes now, while -5 is kept; the title is
// trimmed; web and api senders get fixed names, a phone keeps its name untrimmed, and a blank name
// or a from that is not an object gives "another device".
TEST(ReadIncoming, IdsSendersTitlesAgesAndTimes) {
    struct Case {
        json item;
        std::optional<receive::Incoming> want;
    };
    const Case cases[] = {
        {{{"id", ""}, {"kind", "text"}}, std::nullopt},
        {{{"id", nullptr}, {"kind", "text"}}, std::nullopt},
        {{{"kind", "text"}}, std::nullopt},
        {{{"id", true}}, std::nullopt},
        {json::array({1}), std::nullopt},
        {{{"id", 42}}, receive::Incoming{"42", "", 0, "another device", "", 1000}},
        {{{"id", "42"}, {"kind", 3}, {"age", 1.5}, {"time", "5"}},
         receive::Incoming{"42", "", 0, "another device", "", 1000}},
        {{{"id", "a"}, {"kind", "link"}, {"age", 300}, {"time", -5}, {"title", "  Hi \n"}},
         receive::Incoming{"a", "link", 300, "another device", "Hi", -5}},
        {{{"id", "a"}, {"age", 18446744073709551615u}}, receive::Incoming{"a", "", 0, "another device", "", 1000}},
        {{{"id", "a"}, {"from", {{"kind", "web"}, {"name", "Firefox"}}}},
         receive::Incoming{"a", "", 0, "your browser", "", 1000}},
        {{{"id", "a"}, {"from", {{"kind", "api"}}}}, receive::Incoming{"a", "", 0, "a script", "", 1000}},
        {{{"id", "a"}, {"from", {{"kind", "phone"}, {"name", " Pixel "}}}},
         receive::Incoming{"a", "", 0, " Pixel ", "", 1000}},
        {{{"id", "a"}, {"from", {{"kind", "phone"}, {"name", " \t"}}}},
         receive::Incoming{"a", "", 0, "another device", "", 1000}},
        {{{"id", "a"}, {"from", "Pixel"}}, receive::Incoming{"a", "", 0, "another device", "", 1000}},
    };
    // dump() in the failure message shows which case broke, since the table has no names.
    for (const auto& c : cases) EXPECT_EQ(receive::read_incoming(c.item, 1000), c.want) << c.item.dump();
}

// "ä" takes two bytes in UTF-8, so six_hundred is 1200 bytes yet still fits a limit of 600; one
// character over the limit keeps the first 600 and adds "…".
TEST(Clip, CountsCharactersNotBytes) {
    std::string six_hundred;
    for (int i = 0; i < 600; ++i) six_hundred += "ä";
    EXPECT_EQ(receive::clip(six_hundred, 600), six_hundred);
    EXPECT_EQ(receive::clip(six_hundred + "✓", 600), six_hundred + "…");
    EXPECT_EQ(receive::clip("", 3), "");
}

// Items 0 to 20 are 21 in all: the oldest, "0", falls off, leaving "20" in front and "1" at the
// back.
TEST(ReceivedList, TwentyNewestAndRepeatsMoveToTheFront) {
    Sends sends;
    for (int i = 0; i < 21; ++i) receive::remember(sends, Received{.id = std::to_string(i), .kind = "text"});
    auto list = sends.received.copy();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front().id, "20");
    EXPECT_EQ(list.back().id, "1");

    // A repeated id replaces the old entry instead of adding one, so the size stays 20 and the new
    // fields (path "/f") are what sit in front.
    receive::remember(sends, Received{.id = "5", .kind = "file", .path = "/f"});
    list = sends.received.copy();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front().path, "/f");
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& r) { return r.id == "5"; }), 1);

    receive::forget(sends, "5");  // a saved file stays
    receive::forget(sends, "20");
    list = sends.received.copy();
    // Only "20" went, so 20 − 1 = 19 remain and "5" now leads.
    EXPECT_EQ(list.size(), 19u);
    EXPECT_EQ(list.front().id, "5");
}

// Cases run in order on one inbox and the shared server, and open_links is set before each one is
// handed over; a failed ASSERT stops the remaining cases.
TEST_F(Receive, EachKindAsTheUserSeesIt) {
    std::string long_text;
    for (int i = 0; i < 601; ++i) long_text += "é";
    // The 601 "é" take 1202 bytes; the first 1200 bytes are 600 whole characters, so cut is the
    // 600-character clip plus "…", the same rule as clip.
    const std::string cut = long_text.substr(0, 1200) + "…";
    struct Case {
        json item;
        bool open_links = false;
        std::optional<std::string> title;  // none: no notification
        std::string body{};
        std::vector<std::string> buttons{};
        // The expected urgency hint byte; in the notification spec 0 is low, 1 normal and 2
        // critical.
        std::uint8_t urgency = 1;
        // Unset means the received list is not checked for this case, not that nothing was
        // remembered.
        std::optional<Received> remembered{};
        std::optional<std::string> clipboard{};
    };
    // What the table pins down: a clipboard item of age 299 is copied at once, with a low-urgency
    // note and no button, while at age 300 it is only offered, with its body clipped and a Copy
    // button; an empty clipboard, blank text, kind "gift" and "ring_stop" show nothing; with
    // open_links on, a link of age 59 is opened with no note and one of age 60 is announced; an
    // uppercase "HTTPS" link or an ftp link gives nothing; texts are trimmed, a title makes the
    // summary "T (from Pixel)", and exactly 600 characters are not clipped.
    const std::vector<Case> cases = {
        {item("clipboard", {{"text", " hi "}, {"age", 299}}),
         false,
         "Clipboard from Pixel",
         "Copied:  hi ",
         {},
         0,
         Received{"i-clipboard", "clipboard", "Pixel", "", " hi ", "", "", 77},
         " hi "},
        {item("clipboard", {{"text", long_text}, {"age", 300}, {"id", "c2"}}),
         false,
         "Clipboard from Pixel",
         cut,
         {"Copy"},
         1,
         Received{"c2", "clipboard", "Pixel", "", long_text, "", "", 77}},
        {item("clipboard", {{"text", ""}}), false, std::nullopt},
        {item("link", {{"url", " https://example.org/a b "}, {"title", "Look"}}),
         false,
         "Link from Pixel",
         "Look\nhttps://example.org/a b",
         {"Open", "Copy"},
         1,
         Received{"i-link", "link", "Pixel", "Look", "", "https://example.org/a b", "", 77}},
        {item("link", {{"url", "https://example.org/now"}, {"age", 59}, {"id", "l2"}}),
         true,
         std::nullopt,
         "",
         {},
         1,
         Received{"l2", "link", "Pixel", "", "", "https://example.org/now", "", 77}},
        {item("link", {{"url", "https://example.org/late"}, {"age", 60}, {"id", "l3"}}),
         true,
         "Link from Pixel",
         "https://example.org/late",
         {"Open", "Copy"},
         1},
        {item("link", {{"url", "HTTPS://example.org/"}}), true, std::nullopt},
        {item("link", {{"url", "ftp://example.org/"}}), true, std::nullopt},
        {item("text", {{"text", "  note  "}}),
         false,
         "Text from Pixel",
         "note",
         {"Copy"},
         1,
         Received{"i-text", "text", "Pixel", "", "note", "", "", 77}},
        {item("text", {{"text", long_text.substr(0, 1200)}, {"title", "T"}, {"id", "t2"}}),
         false,
         "T (from Pixel)",
         long_text.substr(0, 1200),
         {"Copy"},
         1},
        {item("text", {{"text", " \n "}, {"id", "t3"}}), false, std::nullopt},
        {item("gift", {{"text", "x"}}), false, std::nullopt},
        {item("ring_stop"), false, std::nullopt},
    };
    // The first link case, with open_links off, shows the title, a newline and the trimmed URL,
    // and the URL keeps its inner space.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.dump());
        // Set for every case because the config stays in place from one case to the next within
        // the test.
        state->config.update([&](Config& cfg) { cfg.open_links = c.open_links; });
        auto before = received();
        auto note = receive(c.item);
        ASSERT_EQ(note.has_value(), c.title.has_value());
        if (note) {
            EXPECT_EQ(note->summary, *c.title);
            EXPECT_EQ(note->body, c.body);
            EXPECT_EQ(labels(*note), c.buttons);
            // Every notification here must carry an urgency hint; a missing one fails hard, so the
            // dereference below never sees null.
            const auto* urgency = note->hint("urgency");
            ASSERT_NE(urgency, nullptr);
            EXPECT_TRUE(urgency->is_byte(c.urgency)) << urgency->printed;
        }
        if (c.remembered) {
            ASSERT_FALSE(received().empty());
            EXPECT_EQ(received().front(), *c.remembered);
        }
        if (c.clipboard) {
            EXPECT_EQ(notify::read_clipboard().value(), *c.clipboard);
        }
    }
    // Only the fresh link was opened while allowed.
    EXPECT_EQ(desk->opener.opened({"https://example.org/now"}), (std::vector<std::string>{"https://example.org/now"}));
}

// The shared opener is made to fail before the item is handed over and set back to 0 once the
// notification is in, so later tests that open links see success.
TEST_F(Receive, AFreshLinkNoApplicationCanOpenIsAnnounced) {
    // xdg-open's status when no application takes the link.
    desk->opener.exit_with(4);
    // Brings the count level with the shared server, which still holds notifications from earlier
    // tests.
    shown = desk->notes.notifies().size();
    state->config.update([](Config& cfg) { cfg.open_links = true; });
    // Age 3 is fresh and opening is on, so the link goes to the opener first; only the opener's
    // failure makes the notification waited for below, and that notification matches a stale
    // link's.
    inbox.handle(item("link", {{"url", "https://example.org/nowhere"}, {"age", 3}, {"id", "l-fail"}}));
    auto note = desk->notes.wait_for_notify(++shown);
    desk->opener.exit_with(0);
    EXPECT_EQ(note.summary, "Link from Pixel");
    EXPECT_EQ(note.body, "https://example.org/nowhere");
    EXPECT_EQ(labels(note), (std::vector<std::string>{"Open", "Copy"}));
    auto opened = desk->opener.opened({"https://example.org/nowhere"});
    EXPECT_NE(std::find(opened.begin(), opened.end(), "https://example.org/nowhere"), opened.end());
    // The link is remembered even though opening it failed.
    EXPECT_EQ(received().front().url, "https://example.org/nowhere");
}

// Builds notes straight from read_incoming with now = 0, without going through the inbox or the
// server.
TEST_F(Receive, ButtonsCarryTheWholeTextAndClicksTheirOperation) {
    std::string long_text(700, 'x');
    auto in = receive::read_incoming(item("text", {{"text", long_text}}), 0).value();
    // The Copy operation holds all 700 characters, even though the shown text is clipped at 600,
    // as the test above shows.
    auto text = receive::text_note(in, long_text);
    // There is one button, a click on the note itself shows the window, and the note's key is the
    // item id "i-text".
    ASSERT_EQ(text.target.actions.size(), 1u);
    EXPECT_EQ(text.target.actions[0].operation, LocalOperation(LocalOperation::CopyText{long_text}));
    EXPECT_EQ(text.target.local, LocalOperation(LocalOperation::ShowWindow{}));
    EXPECT_EQ(text.key, "i-text");

    // Open comes before Copy, and a click on the note itself also opens the link.
    auto link = receive::link_note(in, "https://l");
    EXPECT_EQ(link.target.actions[0].operation, LocalOperation(LocalOperation::OpenLink{"https://l"}));
    EXPECT_EQ(link.target.actions[1].operation, LocalOperation(LocalOperation::CopyText{"https://l"}));
    EXPECT_EQ(link.target.local, LocalOperation(LocalOperation::OpenLink{"https://l"}));
    EXPECT_EQ(link.priority, 4);

    // An offered note has Copy but does nothing when the note itself is clicked; the priorities
    // rank a link at 4 above an offer at 3 above a copy at 2.
    auto offered = receive::offered_note(in, long_text);
    EXPECT_EQ(offered.target.actions[0].operation, LocalOperation(LocalOperation::CopyText{long_text}));
    EXPECT_FALSE(offered.target.local);
    EXPECT_EQ(offered.priority, 3);
    EXPECT_EQ(receive::copied_note(in, "x").priority, 2);
}
