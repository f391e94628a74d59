/*
 * Tests the automation log. Entries are held in AppState and mirrored, newest first, as a JSON
 * array in a file beside the config. read_log parses that text strictly, add_log puts an entry at
 * the front and rewrites the file, log_entries returns the list, and clear_log empties both the
 * list and the file. Each test runs in a TempHome whose config folder is created first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "automations/log.hpp"
#include "config/config.hpp"
#include "platform/fs/files.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace corvane;
using namespace corvane::automations;
namespace fs = std::filesystem;

// Builds a trigger entry, leaving every other field at its default.
LogEntry entry(std::int64_t time, std::string what = "idle") {
    LogEntry e;
    e.time = time;
    e.kind = "trigger";
    e.what = std::move(what);
    return e;
}

// The exact text add_log writes for entry(time), with the keys in this order and the defaults
// spelled out.
std::string entry_text(std::int64_t time) {
    return R"({"time":)" + std::to_string(time) +
           R"(,"automation":"","kind":"trigger","what":"idle","detail":"","ok":true,"message":"","test":false})";
}

class Log : public testing::Test {
protected:
    // config_path is called only for its side effect.
    void SetUp() override { (void)config::config_path(); }  // makes the folder, as start-up does

    void write(const std::string& text) {
        std::ofstream out(log_path(), std::ios::binary);
        out << text;
    }
    std::string on_disk() {
        auto text = corvane::fs::read_file(log_path());
        return text ? *text : std::string();
    }

    test::TempHome home;
    AppState state{Config{}};
};

// The file holds a one-element array with no spaces. It is created with mode 0600 in the same
// folder as the config.
TEST_F(Log, TheFirstEntryCreatesAPrivateFile) {
    add_log(state, entry(5));
    EXPECT_EQ(on_disk(), "[" + entry_text(5) + "]");
    struct stat st {};
    ASSERT_EQ(::stat(log_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(log_path().parent_path(), config::config_path().parent_path());
}

TEST_F(Log, FilesThatDoNotReadCountAsEmptyAndAreReplacedByTheNextEntry) {
    // Each text is rejected as a whole for one of these: a missing detail, a null ok or test, a
    // repeated key, a fractional time, a top level that is not an array, trailing content, a
    // leading byte-order mark, or invalid UTF-8.
    const std::string bad[] = {
        "not json",
        R"([{"time":1,"automation":"","kind":"trigger","what":"idle","ok":true,"message":""}])",  // no detail
        R"([{"time":1,"automation":"","kind":"trigger","what":"idle","detail":"","ok":null,"message":""}])",
        R"([{"time":1,"time":2,"automation":"","kind":"t","what":"w","detail":"","ok":true,"message":""}])",
        R"([{"time":1.5,"automation":"","kind":"t","what":"w","detail":"","ok":true,"message":""}])",
        R"([{"time":1,"automation":"","kind":"t","what":"w","detail":"","ok":true,"message":"","test":null}])",
        R"({"time":1})",
        "[] []",
        "\xEF\xBB\xBF[]",
        "[\"\xff\"]",
    };
    for (const auto& text : bad) EXPECT_EQ(read_log(text), std::nullopt) << text;

    // A file that fails to read shows as an empty log, and the next addition replaces it instead
    // of merging with it.
    write(bad[3]);
    EXPECT_TRUE(log_entries(state).empty());
    EXPECT_EQ(on_disk(), bad[3]);  // reading never touches the file
    add_log(state, entry(7));
    EXPECT_EQ(on_disk(), "[" + entry_text(7) + "]");
}

TEST_F(Log, AMissingTestFlagAndUnknownKeysAreFine) {
    // Whitespace around the array is allowed.
    auto read = read_log(
        R"( [{"time":3,"automation":"A","kind":"action","what":"notify","detail":"d","ok":false,"message":"m","extra":[1]}] )");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_FALSE(read->front().test);
    EXPECT_EQ(read->front().automation, "A");
}

// Reading does not trim the list. Only add_log caps it at sixty entries, both in memory and on
// disk.
TEST_F(Log, AHundredEntriesShowUntilTheNextAdditionKeepsSixty) {
    std::string text = "[";
    for (int i = 100; i >= 1; --i) text += entry_text(i) + (i > 1 ? "," : "");
    write(text + "]");
    EXPECT_EQ(log_entries(state).size(), 100u);
    add_log(state, entry(1000));
    auto entries = log_entries(state);
    ASSERT_EQ(entries.size(), 60u);
    EXPECT_EQ(entries.front().time, 1000);
    EXPECT_EQ(entries.back().time, 42);  // the file's first 59 follow the new one
    EXPECT_EQ(read_log(on_disk())->size(), 60u);
}

// Once the folder is gone, add_log keeps entries in memory and does not recreate the folder.
TEST_F(Log, WithoutTheFolderEntriesLiveInMemoryOnly) {
    fs::remove_all(config::folder());
    add_log(state, entry(1));
    EXPECT_EQ(log_entries(state).size(), 1u);
    EXPECT_FALSE(fs::exists(config::folder()));
}

TEST_F(Log, ClearingEmptiesTheListAndRemovesTheFile) {
    add_log(state, entry(1));
    clear_log(state);
    EXPECT_TRUE(log_entries(state).empty());
    // Clearing deletes the file, and the next entry starts a fresh one.
    EXPECT_FALSE(fs::exists(log_path()));
    add_log(state, entry(2));
    EXPECT_EQ(on_disk(), "[" + entry_text(2) + "]");
}

// Four writers add eight entries each while three clears run, for five rounds. Afterwards the
// file, with a missing file read as empty, must equal the list exactly, so each addition or clear
// has to update list and file together.
TEST_F(Log, AdditionsRacingAClearLeaveTheFileEqualToTheList) {
    for (int round = 0; round < 5; ++round) {
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([this, t] {
                for (int i = 0; i < 8; ++i) add_log(state, entry(t * 100 + i));
            });
        }
        writers.emplace_back([this] {
            for (int i = 0; i < 3; ++i) clear_log(state);
        });
        for (auto& w : writers) w.join();
        auto memory = log_entries(state);
        std::deque<LogEntry> list(memory.begin(), memory.end());
        auto file = fs::exists(log_path()) ? read_log(on_disk()) : std::deque<LogEntry>{};
        ASSERT_TRUE(file) << "round " << round;
        EXPECT_EQ(*file, list) << "round " << round;
    }
}

}  // namespace
