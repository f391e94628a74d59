// Saved names, part files, free names, the save folder and the small labels, as tables
// and against real folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/text.hpp"
#include "send/names.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

// Creates or overwrites the file with one byte.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// clean_name keeps only the last part after '/' or '\\', removes reserved characters, trims
// leading dots, trailing dots and spaces and outer spaces, drops control characters but keeps the
// no-break space, replaces invalid bytes with U+FFFD, and gives "file" when nothing is left.
TEST(CleanName, KeepsNamesInsideTheirFolder) {
    struct Case {
        std::string in;
        std::string out;
    };
    // 200 letters are cut to 150; with ".txt" the stem is cut to 146 so the extension still fits
    // in 150 characters.
    const std::string a200(200, 'a');
    const Case cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\windows\\win.ini", "win.ini"},
        {"a<b>c?.txt", "abc.txt"},
        {"x:y\"z|w*.md", "xyzw.md"},
        {"...hidden", "hidden"},
        {"name. . ..", "name"},
        {"  spaced name.txt  ", "spaced name.txt"},
        {"tab\there\n.txt", "tabhere.txt"},
        {"c1\xC2\x85"
         "control\xC2\x9F.txt",
         "c1control.txt"},
        {"keep\xC2\xA0nbsp.txt", "keep\xC2\xA0nbsp.txt"},
        {"del\x7F.txt", "del.txt"},
        {"", "file"},
        {"///", "file"},
        {"dir/", "file"},
        {"..", "file"},
        {"?*<>", "file"},
        {"\xFF\xFEname", "\xEF\xBF\xBD\xEF\xBF\xBDname"},
        {a200, std::string(150, 'a')},
        {std::string(196, 'a') + ".txt", std::string(146, 'a') + ".txt"},
        // Bidirectional controls would show "holiday\u202Egnp.sh" as "holidayhs.png".
        {"holiday\u202Egnp.sh", "holidaygnp.sh"},
        {"\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061Cbidi.txt", "bidi.txt"},
        {"zero\u200Bwidth\u2060\uFEFFsoft\u00ADhyphen.txt", "zerowidthsofthyphen.txt"},
        // The zero-width non-joiner spells Persian and Indic words; the joiner holds an
        // emoji sequence together as one picture. Both stay, beside the controls that go.
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.pdf",
         "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.pdf"},
        {"\u0915\u094D\u200D\u0937.txt", "\u0915\u094D\u200D\u0937.txt"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467.jpg", "\U0001F468\u200D\U0001F469\u200D\U0001F467.jpg"},
        {"\u202E\u0645\u06CC\u200C\u0631\u0648\u0645.txt", "\u0645\u06CC\u200C\u0631\u0648\u0645.txt"},
        {"line\u2028para\u2029.txt", "linepara.txt"},
        {"\u202E.hidden", "hidden"},
        {"\u200B", "file"},
        // Characters beside the removed ones stay: a Hebrew name, an emoji, a CJK name.
        {"\u05E9\u05DC\u05D5\u05DD.txt", "\u05E9\u05DC\u05D5\u05DD.txt"},
        {"\U0001F600 \u65E5\u672C.png", "\U0001F600 \u65E5\u672C.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(send::clean_name(c.in), c.out) << c.in;
}

// sent_name counts characters, not bytes: 76 three-byte characters and ".png" are 80 characters
// and pass whole.
TEST(SentName, KeepsTheFirst150CharactersWhateverTheirBytes) {
    std::string japanese;
    for (int i = 0; i < 76; ++i) japanese += "\u5199";  // 写, three bytes
    japanese += ".png";                                 // 80 characters, 232 bytes
    EXPECT_EQ(send::sent_name(japanese), japanese);
    EXPECT_EQ(send::sent_name("../" + japanese), japanese);

    std::string long_name;
    for (int i = 0; i < 160; ++i) long_name += "\u5199";
    // Unlike clean_name, the 150-character cut here keeps no extension: only the first 150
    // characters (450 bytes) remain.
    EXPECT_EQ(send::sent_name(long_name + ".png"), long_name.substr(0, 150 * 3));
    EXPECT_EQ(send::sent_name("holiday\u202Egnp.sh"), "holidaygnp.sh");
    EXPECT_EQ(send::sent_name("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.pdf"),
              "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.pdf");
    EXPECT_EQ(send::sent_name("\U0001F469\u200D\U0001F4BB\u2066.png"), "\U0001F469\u200D\U0001F4BB.png");
    // A name of only dots and spaces leaves nothing, so "file" is used.
    EXPECT_EQ(send::sent_name(" . "), "file");
}

TEST(CleanName, StaysWithin200BytesAtACharacterBoundaryKeepingTheExtension) {
    // 150 three-byte characters would be 450 bytes: too long for most file systems.
    std::string kanji;
    for (int i = 0; i < 160; ++i) kanji += "\xE6\x97\xA5";  // 日
    const std::string name = send::clean_name(kanji + ".jpeg");
    EXPECT_LE(name.size(), 200u);
    EXPECT_TRUE(name.ends_with(".jpeg"));
    EXPECT_TRUE(text::is_utf8(name));
    // Traced: ".jpeg" takes 5 of the 200 bytes, and 195 bytes hold exactly 65 three-byte
    // characters.
    EXPECT_EQ(name.size(), 195u + 5u);  // 65 whole characters and the extension

    const std::string plain = send::clean_name(kanji);
    EXPECT_LE(plain.size(), 200u);
    EXPECT_TRUE(text::is_utf8(plain));
    // Without an extension, 200 bytes would split a character, so 66 whole characters (198 bytes)
    // are kept.
    EXPECT_EQ(plain.size(), 198u);

    // An extension too long to keep is cut with the rest.
    const std::string long_ext = send::clean_name("a." + std::string(300, 'e'));
    // "a." and 148 e's make 150 characters, so the character limit cuts the extension with the
    // rest.
    EXPECT_EQ(long_ext, "a." + std::string(148, 'e'));
}

TEST(PartName, IsHiddenAndCannotLeaveTheFolder) {
    // The part name is a dot, the file name, a dot, the id and ".corvane-part".
    EXPECT_EQ(send::part_name("photo.jpg", "42"), ".photo.jpg.42.corvane-part");
    // In the id, '/' becomes %2F and a space %20, while dots stay as they are.
    EXPECT_EQ(send::part_name("photo.jpg", "../../x"), ".photo.jpg...%2F..%2Fx.corvane-part");
    EXPECT_EQ(send::part_name("a", "x/y z"), ".a.x%2Fy%20z.corvane-part");

    const std::string long_name = send::clean_name(std::string(300, 'n') + ".bin");
    const std::string long_id(500, '/');
    const std::string part = send::part_name(long_name, long_id);
    // A long name and id are shortened to at most 255 bytes, yet still start with a dot, end with
    // the suffix and hold no '/'.
    EXPECT_LE(part.size(), 255u);
    EXPECT_EQ(part.find('/'), std::string::npos);
    EXPECT_TRUE(part.starts_with("."));
    EXPECT_TRUE(part.ends_with(".corvane-part"));
    // Two long ids never share a part file.
    EXPECT_NE(part, send::part_name(long_name, std::string(500, '\\')));
    // The same name and id always give the same part name.
    EXPECT_EQ(part, send::part_name(long_name, long_id));
}

TEST(FreePath, NumbersTakenNamesBeforeTheExtension) {
    test::TempHome home;
    const fs::path dir = home.root() / "in";
    fs::create_directories(dir);
    // A name not yet taken comes back unchanged.
    EXPECT_EQ(send::free_path(dir, "photo.jpg"), dir / "photo.jpg");
    touch(dir / "photo.jpg");
    touch(dir / "photo (1).jpg");
    touch(dir / "archive.tar.gz");
    touch(dir / "README");
    touch(dir / ".bashrc");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    struct Case {
        const char* name;
        const char* free;
    };
    // The smallest free number is used, (2) here since (1) is taken; it goes before the last
    // extension only, and a name starting with a dot counts as having no extension.
    const Case cases[] = {
        {"photo.jpg", "photo (2).jpg"},
        {"archive.tar.gz", "archive.tar (1).gz"},
        {"README", "README (1)"},
        {".bashrc", ".bashrc (1)"},
        {"new.txt", "new.txt"},
        // Metadata follows links: a dangling link reads as free (the move itself refuses it).
        {"dangling", "dangling"},
    };
    for (const auto& c : cases) EXPECT_EQ(send::free_path(dir, c.name), dir / c.free) << c.name;
}

TEST(IsImage, ByExtensionInAnyCase) {
    struct Case {
        const char* path;
        bool image;
    };
    // Only the last part's extension counts: ".png" is a hidden name with no extension,
    // "dir.png/x" ends in "x", and tiff is not in the image set.
    const Case cases[] = {
        {"/x/Photo.PNG", true}, {"a.jpg", true},      {"a.JPEG", true},     {"a.gif", true},
        {"a.webp", true},       {"notes.txt", false}, {"png", false},       {".png", false},
        {"a.png.txt", false},   {"a.tiff", false},    {"dir.png/x", false}, {"a.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(send::is_image(c.path), c.image) << c.path;
}

TEST(MimeOf, ByLowerCasedExtension) {
    struct Case {
        const char* name;
        const char* type;
    };
    // Only the last extension is looked up, so "x.tar.gz" is unknown; a name with no dot is looked
    // up as an extension ("pdf"); a trailing dot or an empty name gives the fallback.
    const Case cases[] = {
        {"IMG.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"song.Opus", "audio/ogg"},
        {"x.tar.gz", "application/octet-stream"},
        {"ends.", "application/octet-stream"},
        {"pdf", "application/pdf"},
        {"Makefile", "application/octet-stream"},
        {"notes with space.txt", "text/plain"},
        {"deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_STREQ(send::mime_of(c.name), c.type) << c.name;
}

TEST(Human, SizesForPeople) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Below 1024 the plain count is shown, even "1 bytes"; kilobytes are whole and cut down
    // (1048575 is 1023.99 KB, shown as 1023); megabytes and gigabytes have one decimal, all on
    // base 1024.
    const Case cases[] = {
        {0, "0 bytes"},      {1, "1 bytes"},      {1023, "1023 bytes"},   {1024, "1 KB"},         {1048575, "1023 KB"},
        {1048576, "1.0 MB"}, {1572864, "1.5 MB"}, {1073741824, "1.0 GB"}, {2147483648, "2.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(send::human(c.bytes), c.text) << c.bytes;
}

TEST(SaveDir, SettingThenDownloadsFolderThenHome) {
    test::TempHome home;
    Config config;
    // With no setting and no user-dirs file the default is the home's Downloads folder.
    EXPECT_EQ(send::save_dir(config), home.root() / "Downloads");

    fs::create_directories(home.config_dir());
    std::ofstream(home.config_dir() / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                           "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                           "XDG_DOWNLOAD_DIR=\"$HOME/Incoming files\"\n";
    // XDG_DOWNLOAD_DIR is read with $HOME replaced by the home folder, and other lines are
    // skipped.
    EXPECT_EQ(send::save_dir(config), home.root() / "Incoming files");
    // Rewritten in place, to the same length: the next look sees it.
    std::ofstream(home.config_dir() / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                           "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                           "XDG_DOWNLOAD_DIR=\"$HOME/Received/files\"\n";
    EXPECT_EQ(send::save_dir(config), home.root() / "Received/files");
    fs::remove(home.config_dir() / "user-dirs.dirs");
    // Once the file is gone the default returns.
    EXPECT_EQ(send::save_dir(config), home.root() / "Downloads");
    std::ofstream(home.config_dir() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming files\"\n";

    config.save_dir = "  /srv/drop  ";
    // A save_dir setting wins once trimmed of surrounding spaces.
    EXPECT_EQ(send::save_dir(config), fs::path("/srv/drop"));
    config.save_dir = " \t ";
    // A setting of only whitespace is ignored, so the user-dirs value applies again.
    EXPECT_EQ(send::save_dir(config), home.root() / "Incoming files");
}

TEST(FolderLabel, NamesTheDownloadsFolderAndOthersByTheirLastPart) {
    test::TempHome home;
    fs::create_directories(home.config_dir());
    std::ofstream(home.config_dir() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n";
    // The folder set as XDG_DOWNLOAD_DIR is labelled "Downloads", with or without a trailing
    // slash.
    EXPECT_EQ(send::folder_label(home.root() / "Dl"), "Downloads");
    EXPECT_EQ(send::folder_label((home.root() / "Dl").string() + "/"), "Downloads");
    EXPECT_EQ(send::folder_label(home.root() / "Pictures"), "Pictures");
    // Other folders use their last part, ignoring a trailing slash; the root stays "/".
    EXPECT_EQ(send::folder_label("/srv/drop/"), "drop");
    EXPECT_EQ(send::folder_label("/"), "/");
}

}  // namespace
