/*
 * Checks the presenter's pure steps that turn a read Event into what a notification shows: the
 * title with emojis and a fallback, a trimmed or flattened body, the priority clamped to 1–5, and
 * the tags as one hash line. It also covers at most three buttons, the keys that find a message
 * and its delete, and the Show record built from these. Image recognition, naming and pruning
 * complete it. Inputs go through read, so each step sees events as read_event produces them.
 */
#include "notify/present.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_home.hpp"

namespace corvane::notify {
namespace {

using nlohmann::json;

// On a read failure this records a test failure naming the input and returns an empty Event, so
// the test goes on instead of dereferencing an error.
Event read(const char* item) {
    auto event = read_event(json::parse(item));
    EXPECT_TRUE(event.ok()) << item;
    return event.ok() ? *event : Event{};
}

TEST(Presenter, TitlesCarryTheEmojisAndFallBackToCorvane) {
    // Titles are trimmed, including U+2003; a blank or missing title becomes Corvane; emojis are
    // joined without a separator and set before the title with one space, and the escaped
    // surrogate pair decodes to one character.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"title":"  Hello \u2003"})", "Hello"},
        {R"({})", "Corvane"},
        {R"({"title":" \n "})", "Corvane"},
        {R"({"title":"Hello","emojis":["a","b"]})", "ab Hello"},
        {R"({"emojis":["\ud83c\udf89"]})", "\U0001F389 Corvane"},
    };
    for (const auto& [item, title] : cases) {
        SCOPED_TRACE(item);
        EXPECT_EQ(title_of(read(item)), title);
    }
}

TEST(Presenter, BodiesAreTrimmedOrMadePlain) {
    // Without markdown set the body is only trimmed and the asterisks stay; with it, the body goes
    // through plain_text.
    EXPECT_EQ(body_of(read(R"({"message":"  **not markdown**\n"})")), "**not markdown**");
    EXPECT_EQ(body_of(read(R"({"message":"# Hi\n\n- a\n- b","markdown":true})")), "Hi\n\n\u2022 a\n\u2022 b");
}

TEST(Presenter, PrioritiesAreClampedToOneToFive) {
    // A missing priority gives 3, anything below 1 gives 1 and anything above 5 gives 5, down to
    // the int64 extremes, so no value wraps when narrowed to a byte.
    const std::pair<std::optional<std::int64_t>, std::uint8_t> cases[] = {
        {std::nullopt, 3},
        {0, 1},
        {-7, 1},
        {1, 1},
        {2, 2},
        {4, 4},
        {5, 5},
        {6, 5},
        {42, 5},
        {std::numeric_limits<std::int64_t>::max(), 5},
        {std::numeric_limits<std::int64_t>::min(), 1},
    };
    for (const auto& [priority, expected] : cases) EXPECT_EQ(priority_of(priority), expected);
}

TEST(Presenter, TagsBecomeOneHashLine) {
    // Each tag is trimmed and blank ones are dropped, then each gets a # and they are joined by
    // spaces; inner spaces stay, so "b c" becomes the single "#b c".
    EXPECT_EQ(tags_line({"news", "", "  "}), "#news");
    EXPECT_EQ(tags_line({" a ", "b c"}), "#a #b c");
    EXPECT_EQ(tags_line({}), "");
}

TEST(Presenter, KeepsTheFirstThreeKnownButtonsWithALabel) {
    auto event = read(R"({"actions":[
        {"action":"view","label":"One","url":"https://1"},
        {"action":"dance","label":"Two"},
        {"action":"view","label":"  "},
        {"action":"http","label":" Three "},
        {"action":"copy","label":"Four","value":"v"},
        {"action":"view","label":"Five"}]})");
    // The unknown kind "dance" and the blank label are skipped, the http button is kept without a
    // URL, and the valid "Five" is dropped once three are kept.
    auto kept = buttons_of(event.actions);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].label, "One");
    EXPECT_EQ(kept[1].label, " Three ");  // passed on untrimmed
    EXPECT_EQ(kept[2].label, "Four");
    EXPECT_EQ(kept[2].value, "v");
}

TEST(Presenter, KeysComeFromTheSequenceIdThenTheId) {
    // sequence_id wins over id, a numeric id becomes its text, and an empty or missing id gives an
    // empty key.
    EXPECT_EQ(message_key(read(R"({"id":12,"sequence_id":"s"})")), "s");
    EXPECT_EQ(message_key(read(R"({"id":12})")), "12");
    EXPECT_EQ(message_key(read(R"({"id":"m-1"})")), "m-1");
    EXPECT_EQ(message_key(read(R"({"id":""})")), "");
    EXPECT_EQ(message_key(read(R"({})")), "");

    // delete_key uses sequence_id, then target; an id alone gives no key.
    EXPECT_EQ(delete_key(read(R"({"event":"delete","sequence_id":"s","target":1})")), "s");
    EXPECT_EQ(delete_key(read(R"({"event":"delete","target":12})")), "12");
    EXPECT_EQ(delete_key(read(R"({"event":"delete","id":5})")), std::nullopt);
}

TEST(Presenter, ShowsAMessageWithItsTargetAndNoImages) {
    // Priority 9 clamps to 5; the icon URL is set, yet show_of leaves icon empty because it
    // downloads nothing, while prepare fills icon and picture.
    auto show = show_of(read(R"({"event":"message","id":3,"title":"T","message":"m",
        "tags":["x"],"priority":9,"click":"https://c","icon":"https://i",
        "actions":[{"action":"copy","label":"Copy","value":"v","clear":true}]})"));
    EXPECT_EQ(show.key, "3");
    EXPECT_EQ(show.title, "T");
    EXPECT_EQ(show.body, "m");
    EXPECT_EQ(show.tags, "#x");
    EXPECT_EQ(show.priority, 5);
    EXPECT_EQ(show.target.click, "https://c");
    EXPECT_FALSE(show.target.local.has_value());
    ASSERT_EQ(show.target.actions.size(), 1u);
    EXPECT_TRUE(show.target.actions[0].clear);
    EXPECT_FALSE(show.icon.has_value());
    EXPECT_FALSE(show_of(read(R"({"click":""})")).target.click.has_value());
}

TEST(Presenter, RecognisesImagesByTheirFirstBytes) {
    using namespace std::string_literals;
    // Four PNG bytes are enough and three are not, a WEBP header needs more than 12 bytes, two
    // bytes make a BMP, and HTML or empty input is no image.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"\x89PNG\r\n"s, "png"},
        {"\x89PNG"s, "png"},
        {"\x89PN"s, std::nullopt},
        {"\xFF\xD8\xFF\xE0"s, "jpg"},
        {"GIF89a"s, "gif"},
        {"RIFF\0\0\0\0WEBPV"s, "webp"},
        {"RIFF\0\0\0\0WEBP"s, std::nullopt},  // 12 bytes: too short
        {"BM"s, "bmp"},
        {"<!doctype html><html>"s, std::nullopt},
        {""s, std::nullopt},
    };
    for (const auto& [bytes, ext] : cases) EXPECT_EQ(image_ext(bytes), ext);
}

TEST(Presenter, NamesPicturesByTimeAndSize) {
    // The first number is written in lowercase hex, then a dash, the size in decimal and the
    // extension; a negative first number is written as 0.
    EXPECT_EQ(picture_name(0x18c2f3a4b5c, 9396, "png"), "18c2f3a4b5c-9396.png");
    EXPECT_EQ(picture_name(-5, 1, "gif"), "0-1.gif");
}

TEST(Presenter, PrunesPicturesOlderThanADayButNeverTheIcon) {
    namespace fs = std::filesystem;
    test::TempHome home;
    fs::path folder = home.root() / "pictures";
    fs::create_directories(folder / "sub");
    // Writes a one-byte file and sets its modification time age before now; a negative age puts it
    // in the future.
    auto make = [&](const char* name, std::chrono::seconds age) {
        std::ofstream(folder / name) << "x";
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - age);
    };
    using std::chrono::seconds;
    // Around the one-day limit: 7 days but protected by its name, 2 days, one day plus 60 s for
    // the half-written file, one day less 60 s, and an hour ahead.
    make("corvane.png", seconds(7 * 86'400));
    make("old.png", seconds(2 * 86'400));
    make(".half-written.XXXXXX", seconds(86'400 + 60));
    make("young.png", seconds(86'400 - 60));
    make("future.png", seconds(-3600));
    fs::last_write_time(folder / "sub", fs::file_time_type::clock::now() - seconds(9 * 86'400));

    prune_pictures(folder);

    EXPECT_TRUE(fs::exists(folder / "corvane.png"));
    EXPECT_FALSE(fs::exists(folder / "old.png"));
    // A hidden, half-written name is no protection: age alone removes it.
    EXPECT_FALSE(fs::exists(folder / ".half-written.XXXXXX"));
    EXPECT_TRUE(fs::exists(folder / "young.png"));
    EXPECT_TRUE(fs::exists(folder / "future.png"));
    prune_pictures(folder / "missing");  // nothing to list: nothing happens
}

}  // namespace
}  // namespace corvane::notify
