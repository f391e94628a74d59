/*
 * Tests turn desktop entry text, Exec lines and names into comparison keys, match a wanted app
 * against installed ones, list application folders from XDG_DATA_DIRS, scan those folders, and
 * launch an app through stub launcher tools. The Apps fixture points XDG_DATA_DIRS at two folders
 * inside a temporary home, so the listing sees only the files each test writes there. The launch
 * tests install stub gio, gtk-launch and kioclient programs whose recorded calls show the order in
 * which launchers were tried.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "automations/os/apps.hpp"
#include "support/fifo.hpp"
#include "support/stub_tools.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using os::exec_key;
using os::parse_desktop_entry;

// An empty exec leaves the Exec line out. extra is appended verbatim after the Name line.
std::string entry(const std::string& name, const std::string& exec = "", const std::string& extra = "") {
    std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\n";
    if (!exec.empty()) text += "Exec=" + exec + "\n";
    return text + extra;
}

// Parent folders are created first, so a test can write into a folder that does not exist yet.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The cases expect: "key=value" with no blanks around '='; only the exact lower-case "true" hides
// an entry; Type is trimmed and the last one wins. They also expect that only keys inside [Desktop
// Entry] count and a localised Name alone gives no name. CRLF endings and leading whitespace are
// tolerated, and a blank Name rejects the entry.
TEST(DesktopEntry, WhatIsListed) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> name;
    } cases[] = {
        {"plain", entry("Viewer", "viewer %U"), "Viewer"},
        {"later name wins", "[Desktop Entry]\nName=Viewer\nType=Application\nName=Image Viewer\n", "Image Viewer"},
        {"hidden", entry("Viewer", "", "Hidden=true\n"), std::nullopt},
        {"not shown", entry("Viewer", "", "NoDisplay=true\n"), std::nullopt},
        {"blanks around = do not hide", entry("Viewer", "", "Hidden = true\n"), "Viewer"},
        {"True does not hide", entry("Viewer", "", "NoDisplay=True\n"), "Viewer"},
        {"a link", "[Desktop Entry]\nType=Link\nName=Site\n", std::nullopt},
        {"no type", "[Desktop Entry]\nName=Thing\n", std::nullopt},
        {"type trimmed", "[Desktop Entry]\nType= Application \nName=Thing\n", "Thing"},
        {"last type wins", "[Desktop Entry]\nType=Application\nType=Link\nName=Thing\n", std::nullopt},
        {"action section", entry("Viewer") + "[Desktop Action new]\nName=New Window\n", "Viewer"},
        {"localised name", "[Desktop Entry]\nType=Application\nName[de]=Betrachter\n", std::nullopt},
        {"outside the entry", "Name=Early\n[Desktop Entry]\nType=Application\n", std::nullopt},
        {"CRLF and indentation", "[Desktop Entry]\r\n  Type=Application\r\n\tName= Spaced \r\n", "Spaced"},
        {"empty name", "[Desktop Entry]\nType=Application\nName=  \n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto e = parse_desktop_entry(c.text);
        // ASSERT ends the test on a mismatch, so *c.name below is only reached when both sides
        // hold a value.
        ASSERT_EQ(e.has_value(), c.name.has_value()) << c.what;
        if (e) {
            EXPECT_EQ(e->name, *c.name) << c.what;
        }
    }
}

// flatpak run yields the last dot part of the app id, lower-cased with Unicode rules, unless
// --command= names the program; gimp-2.10 gives gimp. Leading VAR=value words and one env are
// skipped, so "env env tool" gives env. Quotes do not group words: the program word stops at the
// first space, which turns "/opt/My App/bin/app" into My. Keys outside flatpak keep their case
// (Tool).
TEST(ExecKey, ProgramWordRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"flatpak run --branch=stable org.example.Viewer %U", "viewer"},
        {"/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=gimp-2.10 --file-forwarding org.gimp.GIMP @@u "
         "%U @@",
         "gimp"},
        {"env FOO=1 /opt/tool/bin/Tool --new", "Tool"},
        {"FOO=1 BAR=2 env BAZ=3 tool", "tool"},
        {"env env tool", "env"},
        {"\"/opt/My App/bin/app\" %f", "My"},
        {"\"/opt/app/bin/app\" %f", "app"},
        {"firefox %u", "firefox"},
        {"", ""},
        {"FOO=1", ""},
        {"flatpak run org.Example.ÄPP", "äpp"},
    };
    for (const auto& [exec, key] : cases) EXPECT_EQ(exec_key(exec), key) << exec;
}

// norm trims, lower-cases with Unicode rules (İ becomes i plus combining U+0307) and removes one
// trailing .exe in any case. It then drops every character that is not a letter or digit. Worked
// example: "a.exe.exe" becomes "a.exe" and then "aexe", while ".exe" becomes empty.
TEST(Norm, ComparisonKeys) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Firefox.EXE  ", "firefox"},
        {"GIMP 2.10", "gimp210"},
        {".exe", ""},
        {"-", ""},
        {"!!", ""},
        {"Éclair ÜBER", "éclairüber"},
        {"İ", "i\xcc\x87"},
        {"a.exe.exe", "aexe"},
        {"日本 語", "日本語"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(os::norm(name), key) << name;
}

// Each pass runs over every app before the next pass starts: equal name key, then exec key, then
// id, then the id's last dot part, then name prefix, then name substring. When two apps pass the
// same test, as both names beginning with "fire" do, the earlier app in the list wins.
TEST(FindApp, PassesInOrder) {
    const std::vector<os::InstalledApp> apps = {
        {.name = "Firefire Tool", .exec_key = "fft", .id = "org.fire.Tool", .path = "/a"},
        {.name = "Firefox", .exec_key = "firefox", .id = "org.mozilla.firefox", .path = "/b"},
        {.name = "Image Viewer", .exec_key = "eog", .id = "org.gnome.eog", .path = "/c"},
        {.name = "Terminal", .exec_key = "term", .id = "org.example.Console", .path = "/d"},
    };
    const std::pair<const char*, const char*> cases[] = {
        {"firefox.exe", "Firefox"},         // name key
        {"EOG", "Image Viewer"},            // exec key
        {"org.gnome.eog", "Image Viewer"},  // id
        {"console", "Terminal"},            // last part of the id
        {"fire", "Firefire Tool"},          // name begins with it
        {"viewer", "Image Viewer"},         // name contains it
    };
    for (const auto& [want, name] : cases) {
        auto app = os::find_app(apps, want);
        ASSERT_TRUE(app) << want;
        EXPECT_EQ(app->name, name) << want;
    }
    // "-" normalises to an empty key, and an empty key matches nothing rather than every name by
    // substring.
    EXPECT_FALSE(os::find_app(apps, "-"));
    EXPECT_FALSE(os::find_app(apps, "calculator"));
}

class Apps : public ::testing::Test {
protected:
    // Both data folders lie inside the temporary home, so the host's own application folders are
    // never scanned.
    Apps() {
        const std::string dirs = (home.root() / "usr/share").string() + ":" + (home.root() / "opt/share").string();
        setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
    }
    // setenv changes the whole process, so the variable is cleared to keep it from reaching later
    // tests.
    ~Apps() override { unsetenv("XDG_DATA_DIRS"); }
    fs::path user() const { return home.root() / ".local/share/applications"; }
    fs::path system() const { return home.root() / "usr/share/applications"; }
    fs::path opt() const { return home.root() / "opt/share/applications"; }
    test::TempHome home;
};

// The expected order is the user's folder, each XDG_DATA_DIRS entry, the system flatpak and snap
// export folders, then the user's flatpak exports.
TEST_F(Apps, FoldersInOrder) {
    auto folders = os::app_folders();
    const std::vector<fs::path> want = {user(),
                                        system(),
                                        opt(),
                                        "/var/lib/flatpak/exports/share/applications",
                                        "/var/lib/snapd/desktop/applications",
                                        home.root() / ".local/share/flatpak/exports/share/applications"};
    EXPECT_EQ(folders, want);

    // A blank value falls back to /usr/local/share and then /usr/share.
    setenv("XDG_DATA_DIRS", " ", 1);
    folders = os::app_folders();
    EXPECT_EQ(folders[1], fs::path("/usr/local/share/applications"));
    EXPECT_EQ(folders[2], fs::path("/usr/share/applications"));

    // Empty entries between colons are skipped.
    setenv("XDG_DATA_DIRS", ":/opt/share:", 1);
    folders = os::app_folders();
    EXPECT_EQ(folders[1], fs::path("/opt/share/applications"));
    EXPECT_EQ(folders[2], fs::path("/var/lib/flatpak/exports/share/applications"));

    // A folder equal to the one before it is dropped.
    setenv("XDG_DATA_DIRS", (home.root() / ".local/share").string().c_str(), 1);
    folders = os::app_folders();
    EXPECT_EQ(folders[0], user());
    EXPECT_EQ(folders[1], fs::path("/var/lib/flatpak/exports/share/applications"));
}

// Each desktop id is claimed by the first folder holding it. The user's hidden Viewer hides the
// system copy, and the system beta beats the one in opt. A name with invalid UTF-8, a suffix that
// is not a lower-case .desktop, and files in subfolders are all skipped. The result is sorted by
// name ignoring case. An entry without Exec gets an empty exec key, and the id is the file name
// without its suffix, case kept.
TEST_F(Apps, ListingClaimsIdsSortsAndSkips) {
    write(user() / "org.example.Viewer.desktop", entry("Viewer", "viewer", "NoDisplay=true\n"));
    write(system() / "org.example.Viewer.desktop", entry("Viewer", "viewer"));
    write(system() / "beta.desktop", entry("beta", "env A=1 /usr/bin/beta-bin %U"));
    write(opt() / "alpha.desktop", entry("Alpha"));
    write(opt() / "Zeta.desktop", entry("zeta", "zeta"));
    write(opt() / "bad.desktop", "[Desktop Entry]\nType=Application\nName=Bad \xff\n");
    write(opt() / "readme.txt", entry("Readme"));
    write(opt() / "upper.DESKTOP", entry("Upper"));
    write(opt() / "sub/nested.desktop", entry("Nested"));
    write(opt() / "beta.desktop", entry("Beta Again"));

    auto apps = os::installed_apps();
    std::vector<std::string> names;
    for (const auto& a : apps) names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
    EXPECT_EQ(apps[1].exec_key, "beta-bin");
    EXPECT_EQ(apps[1].id, "beta");
    EXPECT_EQ(apps[1].path, (system() / "beta.desktop").string());
    EXPECT_EQ(apps[0].exec_key, "");
    EXPECT_EQ(apps[2].id, "Zeta");
}

// A FIFO, a 2 MiB file and a folder named like an entry must all be skipped. The scan runs under
// test::finished, whose empty result the assertion reads as a blocked scan. The FIFO is released
// either way, so no reader stays stuck on it.
TEST_F(Apps, EntriesThatAreNoSmallFileAreSkippedWithoutWaiting) {
    write(system() / "before.desktop", entry("Before", "before"));
    test::make_fifo(system() / "pipe.desktop");
    // Long past anything real, and valid up to its end.
    write(system() / "huge.desktop", entry("Huge", "huge") + std::string(2 * 1024 * 1024, '#') + "\n");
    fs::create_directory(system() / "folder.desktop");
    write(opt() / "after.desktop", entry("After", "after"));

    auto apps = test::finished<std::vector<os::InstalledApp>>([] { return os::installed_apps(); });
    test::release_fifo(system() / "pipe.desktop");
    ASSERT_TRUE(apps) << "the scan waited on the FIFO";
    std::vector<std::string> names;
    for (const auto& a : *apps) names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"After", "Before"}));
}

// gio exits 2, so gtk-launch is tried with the desktop id and succeeds, and kioclient is never
// run. gio gets the entry's path, and the result is the app's name.
TEST_F(Apps, OpenTriesTheLaunchersInOrder) {
    test::StubTools tools(home.root(), true);
    write(system() / "org.example.Viewer.desktop", entry("Image Viewer", "viewer %U"));
    tools.add("gio", "", 2, "no such app");
    tools.add("gtk-launch", "");
    tools.add("kioclient", "");
    auto r = os::open_app("viewer");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Image Viewer");
    const std::string path = (system() / "org.example.Viewer.desktop").string();
    EXPECT_EQ(tools.calls(),
              (std::vector<std::vector<std::string>>{{"gio", "launch", path}, {"gtk-launch", "org.example.Viewer"}}));
}

// The gio stub sleeps 30 s. With a 300 ms limit it is stopped, gtk-launch is absent, and kioclient
// runs once and succeeds.
TEST_F(Apps, OpenStopsALauncherThatHangs) {
    test::StubTools tools(home.root(), true);
    tools.link("sleep");
    write(system() / "viewer.desktop", entry("Viewer"));
    tools.script("gio", "sleep 30");
    tools.add("kioclient", "");
    auto r = os::open_app("Viewer", 300ms);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(tools.calls_of("kioclient").size(), 1u);
}

// "Not found" errors quote the wanted text unchanged, blanks included. No installed launcher, or
// gio killed by a signal with nothing after it, both give "Couldn't start" with the app's name.
TEST_F(Apps, OpenFailures) {
    test::StubTools tools(home.root(), true);
    write(system() / "viewer.desktop", entry("Viewer"));
    EXPECT_EQ(os::open_app("-").error(), "Couldn't find an app called \u201c-\u201d");
    EXPECT_EQ(os::open_app(" Calculator ").error(), "Couldn't find an app called \u201c Calculator \u201d");
    EXPECT_EQ(os::open_app("viewer").error(), "Couldn't start Viewer");
    tools.script("gio", "kill -TERM $$");
    EXPECT_EQ(os::open_app("viewer").error(), "Couldn't start Viewer");
}

}  // namespace
}  // namespace corvane::automations
