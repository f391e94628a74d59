/*
 * Checks the pure pieces behind each media post: change detection, the playback anchor, track
 * identity and the JSON payload. update_anchor turns a reported position into started_at, plus
 * paused_at while paused, and holds them still through small wobbles. payload_changed compares a
 * new payload with the last one sent and allows the same slack on started_at. build_payload
 * assembles the payload from a track, an anchor and optional lyrics, and to_json writes it.
 */
#include <gtest/gtest.h>

#include "media/payload.hpp"

namespace corvane::media {
namespace {

constexpr std::int64_t T0 = 1'700'000'000'000;

// Baseline payload: started at T0, not paused, one lyric line; each case below changes one field
// of a copy.
MediaPayload base() {
    return MediaPayload{"Song", "Artist", "Album", "https://a/b.jpg", 200'000, T0, std::nullopt, Lyrics{{1000, "la"}}};
}

// Any field difference counts as a change, including empty versus missing lyrics. The one
// exception is started_at, which may move by up to 1,500 ms either way; 1,501 counts. With no
// previous payload, the answer is always changed.
TEST(PayloadChanged, EveryFieldButTheAnchorSlack) {
    struct Case {
        const char* what;
        void (*change)(MediaPayload&);
        bool changed;
    };
    const Case cases[] = {
        {"same", [](MediaPayload&) {}, false},
        {"title", [](MediaPayload& p) { p.title = "Other"; }, true},
        {"artist gone", [](MediaPayload& p) { p.artist.reset(); }, true},
        {"album empty", [](MediaPayload& p) { p.album = ""; }, true},
        {"art", [](MediaPayload& p) { p.art_url = "https://a/c.jpg"; }, true},
        {"duration", [](MediaPayload& p) { p.duration_ms = 200'001; }, true},
        {"paused", [](MediaPayload& p) { p.paused_at = T0 + 5; }, true},
        {"lyrics text", [](MediaPayload& p) { p.lyrics->at(0).text = "lo"; }, true},
        {"lyrics time", [](MediaPayload& p) { p.lyrics->at(0).ms = 1001; }, true},
        {"lyrics gone", [](MediaPayload& p) { p.lyrics.reset(); }, true},
        {"lyrics empty", [](MediaPayload& p) { p.lyrics->clear(); }, true},
        {"start +1500", [](MediaPayload& p) { *p.started_at += 1500; }, false},
        {"start -1500", [](MediaPayload& p) { *p.started_at -= 1500; }, false},
        {"start +1501", [](MediaPayload& p) { *p.started_at += 1501; }, true},
        {"start gone", [](MediaPayload& p) { p.started_at.reset(); }, true},
    };
    for (const auto& c : cases) {
        MediaPayload next = base();
        c.change(next);
        EXPECT_EQ(payload_changed(next, base()), c.changed) << c.what;
    }
    EXPECT_TRUE(payload_changed(base(), std::nullopt));
}

// While playing, the expected position is now - started_at. At +1 s a report of 12,000 is 1,000
// ahead, and at +2 s a report of 10,500 is exactly 1,500 behind, so both keep the anchor. At +3 s
// a report of 23,000 is 10,000 ahead and re-anchors at T0 + 3,000 - 23,000. A missing position
// counts as 0, so started_at becomes now.
TEST(Anchor, PlayingIgnoresJitterAndFollowsSeeks) {
    Anchor a;
    update_anchor(a, true, 10'000, T0);
    EXPECT_EQ(a, (Anchor{T0 - 10'000, std::nullopt}));
    update_anchor(a, true, 11'000 + 1'000, T0 + 1'000);  // position 1 s ahead of the clock
    EXPECT_EQ(a.started_at, T0 - 10'000);
    update_anchor(a, true, 12'000 - 1'500, T0 + 2'000);  // 1.5 s behind
    EXPECT_EQ(a.started_at, T0 - 10'000);
    update_anchor(a, true, 23'000, T0 + 3'000);  // a seek of 10 s
    EXPECT_EQ(a.started_at, T0 - 20'000);
    update_anchor(a, true, std::nullopt, T0 + 4'000);  // no position: counted as 0
    EXPECT_EQ(a.started_at, T0 + 4'000);
}

// Pausing sets paused_at to now and keeps started_at. While paused, the position is paused_at -
// started_at, so a seek to 60,000 moves started_at to T0 + 5,000 - 60,000. Resuming drops
// paused_at and re-anchors at now - position, which is T0 + 90,000 - 60,000.
TEST(Anchor, PauseAndResume) {
    Anchor a;
    update_anchor(a, true, 30'000, T0);
    update_anchor(a, false, 35'000, T0 + 5'000);
    EXPECT_EQ(a, (Anchor{T0 - 30'000, T0 + 5'000}));
    // Still paused a minute later: nothing moves.
    update_anchor(a, false, 35'000, T0 + 65'000);
    EXPECT_EQ(a, (Anchor{T0 - 30'000, T0 + 5'000}));
    // Seeked while paused: started_at follows so paused_at - started_at is the position.
    update_anchor(a, false, 60'000, T0 + 70'000);
    EXPECT_EQ(a, (Anchor{T0 + 5'000 - 60'000, T0 + 5'000}));
    // Resumed: a fresh anchor from the position, no paused_at.
    update_anchor(a, true, 60'000, T0 + 90'000);
    EXPECT_EQ(a, (Anchor{T0 + 30'000, std::nullopt}));
}

// First seen paused: started_at is now - position and paused_at is now. A report 1,500 ms off the
// paused position of 42,000 stays within the slack.
TEST(Anchor, FirstSeenPaused) {
    Anchor a;
    update_anchor(a, false, 42'000, T0);
    EXPECT_EQ(a, (Anchor{T0 - 42'000, T0}));
    update_anchor(a, false, 42'000 + 1'500, T0 + 250);  // small wobble while paused
    EXPECT_EQ(a, (Anchor{T0 - 42'000, T0}));
}

// Identity is the title, the artist and the play state: a different title or artist, or none
// remembered, is a new track. Only a flipped play state is Change::playing.
TEST(Identity, NewTrackPlayingOrNothing) {
    Track t{"Song", "Artist", {}, {}, {}, {}, true, "VLC"};
    EXPECT_EQ(compare(std::nullopt, t), Change::new_track);
    EXPECT_EQ(compare(Identity{"Song", "Artist", true}, t), Change::none);
    EXPECT_EQ(compare(Identity{"Song", "Artist", false}, t), Change::playing);
    EXPECT_EQ(compare(Identity{"Other", "Artist", true}, t), Change::new_track);
    EXPECT_EQ(compare(Identity{"Song", std::nullopt, true}, t), Change::new_track);
}

// Missing fields become null, and current_lyric is always null with the source fixed to desktop.
// The anchor's values are written as given. Lyrics keep only the first 600 lines, each as t and
// text. Empty lyrics become an empty array, not null.
TEST(Payload, JsonFormAndLyricsCap) {
    Track t{"Song", std::nullopt, "", std::nullopt, std::nullopt, 5, false, "mpv"};
    auto p = build_payload(t, Anchor{T0, T0 + 5}, std::nullopt);
    EXPECT_EQ(
        json::compact(to_json(p)),
        R"({"title":"Song","artist":null,"album":"","art_url":null,"duration_ms":null,)"
        R"("started_at":1700000000000,"paused_at":1700000000005,"current_lyric":null,"lyrics":null,"source":"desktop"})");

    Lyrics many;
    for (int i = 0; i < 700; ++i) many.push_back({i * 1000, "line " + std::to_string(i)});
    p = build_payload(t, Anchor{}, many);
    ASSERT_EQ(p.lyrics->size(), 600u);
    EXPECT_EQ(p.lyrics->back().text, "line 599");
    auto lines = to_json(build_payload(t, Anchor{}, Lyrics{{12340, "Hello"}}))["lyrics"];
    EXPECT_EQ(json::compact(lines), R"([{"t":12340,"text":"Hello"}])");
    EXPECT_EQ(json::compact(to_json(build_payload(t, Anchor{}, Lyrics{}))["lyrics"]), "[]");
}

}  // namespace
}  // namespace corvane::media
