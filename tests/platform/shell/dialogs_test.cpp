// The pickers under Xvfb: a blocking-pool thread waits while the main loop shows the
// picker; the test plays the user by answering the dialog that appeared.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <type_traits>

#include "platform/shell/dialogs.hpp"
#include "platform/shell/shell.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace corvane::shell;
namespace fs = std::filesystem;

// The display outlives every test of the program (GTK cannot be shut down) and goes
// at the end, so that no server is left holding the test runner's output.
std::unique_ptr<corvane::test::Xvfb> display;

class DisplayEnvironment : public testing::Environment {
public:
    void TearDown() override { display.reset(); }
};
const auto* environment = testing::AddGlobalTestEnvironment(new DisplayEnvironment);

class Dialogs : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (display) return;
        display = std::make_unique<corvane::test::Xvfb>();
        auto started = start(std::make_shared<Context>());
        ASSERT_TRUE(started.ok()) << started.error();
    }

    // The file chooser on screen (mapped), or any that exists when `mapped` is false.
    static GtkWidget* chooser(bool mapped) {
        GtkWidget* dialog = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it; it = it->next) {
            if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && (!mapped || gtk_widget_get_mapped(GTK_WIDGET(it->data))))
                dialog = GTK_WIDGET(it->data);
        }
        g_list_free(windows);
        return dialog;
    }

    // Pumps the main loop until a file chooser shows, then lets `answer` act on it. The
    // picker waits on a thread of its own; a picker that never answers fails the test
    // and is left waiting, so the test program goes on.
    template <class Pick>
    auto run(Pick pick, const std::function<void(GtkFileChooser*, GtkDialog*)>& answer) {
        using Picked = std::invoke_result_t<Pick&>;
        auto promise = std::make_shared<std::promise<Picked>>();
        auto result = promise->get_future();
        std::thread([promise, pick] { promise->set_value(pick()); }).detach();
        GtkWidget* dialog = nullptr;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!dialog && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(nullptr, FALSE);
            dialog = chooser(true);
        }
        EXPECT_NE(dialog, nullptr) << "no picker showed";
        if (dialog) {
            answer(GTK_FILE_CHOOSER(dialog), GTK_DIALOG(dialog));
        } else if (GtkWidget* hidden = chooser(false)) {
            gtk_dialog_response(GTK_DIALOG(hidden), GTK_RESPONSE_CANCEL);  // lets the picker's thread end
        }
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, FALSE);
        if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ADD_FAILURE() << "the picker never answered";
            return Picked(corvane::error("the picker never answered"));
        }
        return result.get();
    }

    // The chooser loads folders in the background; the user answers once it shows them.
    static void settle() {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    }

    corvane::test::TempHome home;
};

TEST_F(Dialogs, PickFolderReturnsTheChosenFolder) {
    fs::path folder = home.root() / "Downloads";
    fs::create_directories(folder);
    auto picked = run([] { return dialogs::pick_folder("Choose a folder"); },
                      [&](GtkFileChooser* chooser, GtkDialog* dialog) {
                          gtk_file_chooser_set_filename(chooser, folder.c_str());
                          settle();
                          gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
                      });
    ASSERT_TRUE(picked.ok()) << picked.error();
    ASSERT_TRUE(picked->has_value());
    EXPECT_EQ(**picked, dialogs::Entry(folder));
}

TEST_F(Dialogs, CancellingGivesNothing) {
    auto folder = run([] { return dialogs::pick_folder("Choose a folder"); },
                      [](GtkFileChooser*, GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); });
    ASSERT_TRUE(folder.ok());
    EXPECT_FALSE(folder->has_value());

    auto files = run([] { return dialogs::pick_files("Choose files"); },
                     [](GtkFileChooser*, GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); });
    ASSERT_TRUE(files.ok());
    EXPECT_TRUE(files->empty());
}

TEST_F(Dialogs, PickFilesReturnsTheChosenFiles) {
    fs::path a = home.root() / "a.txt", b = home.root() / "b c.txt";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    auto files = run([] { return dialogs::pick_files("Choose files"); },
                     [&](GtkFileChooser* chooser, GtkDialog* dialog) {
                         gtk_file_chooser_set_current_folder(chooser, home.root().c_str());
                         settle();
                         EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
                         gtk_file_chooser_select_filename(chooser, b.c_str());
                         settle();
                         gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
                     });
    ASSERT_TRUE(files.ok()) << files.error();
    EXPECT_EQ(*files, std::vector<dialogs::Entry>{b});
}

TEST(PickedEntry, LocalPaths) {
    using dialogs::Address;
    struct Case {
        dialogs::Entry entry;
        std::string path;  // empty: refused with `error`
        std::string error{};
    };
    const std::vector<Case> cases = {
        {fs::path("/home/u/a b.txt"), "/home/u/a b.txt"},
        {Address{"file:///home/u/a%20b%C3%A9.txt"}, "/home/u/a b\u00E9.txt"},
        {Address{"FILE://LocalHost/srv/x"}, "/srv/x"},
        {Address{"file:/srv/x?query#part"}, "/srv/x"},
        {Address{"file://nas/srv/x"}, "", "\u201Cfile://nas/srv/x\u201D is not on this computer"},
        {Address{"sftp://nas/srv/x"}, "", "\u201Csftp://nas/srv/x\u201D is not on this computer"},
        {Address{"smb:x"}, "", "\u201Csmb:x\u201D is not on this computer"},
        {Address{"file://localhost"}, "", "\u201Cfile://localhost\u201D is not the address of a file"},
        {Address{"file:///a%2"}, "", "\u201Cfile:///a%2\u201D is not the address of a file"},
        {Address{"file:///a%zz"}, "", "\u201Cfile:///a%zz\u201D is not the address of a file"},
        {Address{"file:///a%00b"}, "", "\u201Cfile:///a%00b\u201D is not the address of a file"},
    };
    for (const auto& c : cases) {
        auto path = dialogs::local_path(c.entry);
        if (c.path.empty()) {
            ASSERT_FALSE(path.ok()) << path->string();
            EXPECT_EQ(path.error(), c.error);
        } else {
            ASSERT_TRUE(path.ok()) << path.error();
            EXPECT_EQ(*path, fs::path(c.path));
        }
    }
}

TEST_F(Dialogs, RefusesToWaitOnTheMainThread) {
    auto folder = dialogs::pick_folder("Choose a folder");
    EXPECT_FALSE(folder.ok());
}

}  // namespace
