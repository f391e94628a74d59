// What one Show becomes on the bus, and the bookkeeping of shown notifications, without
// a bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "notify/live.hpp"
#include "notify/notify_call.hpp"

namespace corvane::notify {
namespace {

// Builds a Show with every field default except priority, so only the priority can change the
// hints.
Cmd::Show show_with(std::uint8_t priority) {
    Cmd::Show s;
    s.priority = priority;
    return s;
}

TEST(NotifyCall, PriorityGivesUrgencyAndQuietness) {
    struct Case {
        std::uint8_t priority;
        std::uint8_t urgency;
        bool quiet;
    };
    // The table pins the mapping. Priorities 1 and 2 give urgency 0 and are quiet. Priority 0
    // gives urgency 1 and is also quiet. Priorities 3 and 4 give urgency 1 with sound, and 5 gives
    // urgency 2. Every value above 5, up to 255, falls back to urgency 1 with sound.
    // "suppress-sound" is present only for the quiet cases, and "desktop-entry" is present in
    // every case.
    for (Case c : {Case{0, 1, true}, Case{1, 0, true}, Case{2, 0, true}, Case{3, 1, false}, Case{4, 1, false},
                   Case{5, 2, false}, Case{6, 1, false}, Case{9, 1, false}, Case{255, 1, false}}) {
        // Empty options: the server offers no markup, no file links and no actions.
        NotifyCall call = notify_call(show_with(c.priority), {});
        EXPECT_EQ(std::get<std::uint8_t>(call.hints.at("urgency")), c.urgency) << int(c.priority);
        EXPECT_EQ(call.hints.count("suppress-sound"), c.quiet ? 1u : 0u) << int(c.priority);
        EXPECT_EQ(std::get<std::string>(call.hints.at("desktop-entry")), "corvane-desktop");
    }
}

TEST(NotifyCall, BodyAndTagsLine) {
    struct Case {
        bool markup;
        std::string body, tags, sent;
    };
    // Without markup, the body and the tags are joined by a newline and left unescaped, and an
    // empty body leaves only the tags. With markup, &, < and > are escaped but quotes are not, and
    // the tags line is wrapped in <i>.
    for (const Case& c : {
             Case{false, "a<b", "", "a<b"},
             Case{false, "body", "#a #b", "body\n#a #b"},
             Case{false, "", "#a", "#a"},
             Case{true, "x & <y> \"q\"", "", "x &amp; &lt;y&gt; \"q\""},
             Case{true, "body", "#a&b", "body\n<i>#a&amp;b</i>"},
             Case{true, "", "#<t>", "<i>#&lt;t&gt;</i>"},
         }) {
        Cmd::Show s;
        s.body = c.body;
        s.tags = c.tags;
        EXPECT_EQ(notify_call(s, {.markup = c.markup}).body, c.sent) << c.body << " | " << c.tags;
    }
}

TEST(NotifyCall, PictureAndIconHints) {
    struct Case {
        bool file_links;
        std::optional<std::string> icon, picture;
        std::optional<std::string> image_path;
        std::optional<std::string> kde_url;
    };
    for (const Case& c : {
             Case{false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
             Case{false, "/i.png", std::nullopt, "file:///i.png", std::nullopt},
             Case{false, "/i.png", "/p b.png", "file:///p b.png", std::nullopt},
             Case{true, "/i.png", "/p.png", "file:///i.png", "file:///p.png"},
             Case{true, std::nullopt, "/p.png", std::nullopt, "file:///p.png"},
             Case{true, "/i.png", std::nullopt, "file:///i.png", std::nullopt},
         }) {
        Cmd::Show s;
        s.icon = c.icon;
        s.picture = c.picture;
        NotifyCall call = notify_call(s, {.file_links = c.file_links});
        auto image = call.hints.find("image-path");
        EXPECT_EQ(image == call.hints.end() ? std::nullopt : std::optional(std::get<std::string>(image->second)),
                  c.image_path);
        auto urls = call.hints.find("x-kde-urls");
        // When no URL is expected, the x-kde-urls key must be absent altogether, not present and
        // empty.
        if (c.kde_url) EXPECT_EQ(std::get<std::vector<std::string>>(urls->second), std::vector{*c.kde_url});
        else EXPECT_EQ(urls, call.hints.end());
    }
}

TEST(NotifyCall, ActionsOnlyWhenTheServerOffersThem) {
    Cmd::Show s;
    s.target.click = "https://x";
    Action view;
    view.action = "view";
    view.label = " Look ";
    view.clear = true;
    // The same button twice is kept twice, with keys a0 and a1, and each label is passed on as it
    // is, spaces included. The click target adds the "default"/"Open" pair ahead of the buttons.
    s.target.actions = {view, view};
    EXPECT_THAT(notify_call(s, {.actions = true}).actions,
                ::testing::ElementsAre("default", "Open", "a0", " Look ", "a1", " Look "));
    EXPECT_EQ(notify_call(s, {.actions = true}).hints.count("resident"), 0u);  // all close after use
    // A server without actions gets no action list at all, not even the default click.
    EXPECT_TRUE(notify_call(s, {}).actions.empty());

    s.target.click.reset();
    // A single button that does not clear the notification is enough to make it resident.
    s.target.actions[1].clear = false;
    NotifyCall call = notify_call(s, {.actions = true});
    EXPECT_THAT(call.actions, ::testing::ElementsAre("a0", " Look ", "a1", " Look "));
    EXPECT_TRUE(std::get<bool>(call.hints.at("resident")));
}

TEST(NotifyCall, ButtonIndexOfAnActionKey) {
    // A key is "a" followed by a decimal index, and one leading "+" is accepted. The largest
    // value, 2^64-1, parses. Adding one to it overflows and is rejected, as are a minus sign,
    // spaces, trailing characters, a second "+", another prefix or case, and an empty number.
    EXPECT_EQ(button_index("a0"), 0u);
    EXPECT_EQ(button_index("a12"), 12u);
    EXPECT_EQ(button_index("a+1"), 1u);
    EXPECT_EQ(button_index("a18446744073709551615"), 18446744073709551615u);
    for (const char* bad : {"", "a", "a+", "a-1", "a 1", "a1x", "b1", "A1", "default", "a18446744073709551616", "a++1"})
        EXPECT_EQ(button_index(bad), std::nullopt) << bad;
}

TEST(Live, ReplacingForgetsTheOldIdAndCloseForgetsTheKey) {
    Live live;
    // shown takes the key, the id it replaced, the new id and the target. After id 5 is shown for
    // "k", a new show of "k" would replace 5.
    live.shown("k", 0, 5, {});
    EXPECT_EQ(live.replaces_id("k"), 5u);
    // Showing id 6 in place of 5 drops 5, so only one notification is remembered.
    live.shown("k", 5, 6, {});
    EXPECT_EQ(live.remembered(), 1u);
    // close hands out the id once and forgets the key, so a second close gives nothing and a new
    // show replaces 0.
    EXPECT_EQ(live.close("k"), 6u);
    EXPECT_EQ(live.close("k"), std::nullopt);
    EXPECT_EQ(live.replaces_id("k"), 0u);
}

TEST(Live, ClosedForgetsUnlessExpiredAndTooManyAreKept) {
    Live live;
    // Ids 1 to 200 are shown under keys k1 to k200.
    for (std::uint32_t id = 1; id <= 200; ++id) live.shown("k" + std::to_string(id), 0, id, {});
    live.closed(150, 1);  // expired, 200 remembered: nothing goes
    EXPECT_EQ(live.remembered(), 200u);
    live.shown("k201", 0, 201, {});
    // Past 200 entries, a close that would otherwise keep its entry drops the smallest id instead.
    // Here that is k1, while the closed id 150 stays.
    live.closed(150, 1);  // 201 remembered: the smallest id goes, whichever expired
    EXPECT_EQ(live.remembered(), 200u);
    EXPECT_EQ(live.replaces_id("k1"), 0u);
    EXPECT_EQ(live.replaces_id("k150"), 150u);

    // Any other close reason forgets the id. After that, a click on it finds nothing to queue.
    live.closed(150, 2);  // dismissed
    EXPECT_EQ(live.replaces_id("k150"), 0u);
    live.action_invoked(150, "default");
    EXPECT_TRUE(live.take_pending().empty());
}

TEST(Live, InvocationsCarryACopyOfTheTarget) {
    Live live;
    Target t;
    t.click = "https://x";
    live.shown("k", 0, 3, t);
    // "default" queues an invocation with no button, and "a+2" queues one for button 2. The key
    // "other" and the unknown id 4 queue nothing, so two invocations are pending.
    live.action_invoked(3, "default");
    live.action_invoked(3, "a+2");
    live.action_invoked(3, "other");
    live.action_invoked(4, "default");  // not ours
    auto pending = live.take_pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].button, std::nullopt);
    EXPECT_EQ(pending[0].target, t);
    EXPECT_EQ(pending[1].button, 2u);
    // take_pending empties the queue, so a second take finds nothing.
    EXPECT_TRUE(live.take_pending().empty());
}

}  // namespace
}  // namespace corvane::notify
