// The pickers through the desktop's file-chooser portal, as sandboxed and KDE desktops
// show them: the portal answers with addresses, and one with no local path (another
// computer's file) must reach the caller rather than vanish into a pick that looks
// cancelled. The portal is a fake on a private bus; GTK is told to use it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "platform/shell/dialogs.hpp"
#include "platform/shell/shell.hpp"
#include "support/fake_file_chooser.hpp"
#include "support/session_bus.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace corvane::shell;
using dialogs::Address;
using dialogs::Entry;
namespace fs = std::filesystem;

// Set before GTK first asks whether to use the portal, and kept for the process: GTK
// asks once.
struct Desktop {
    Desktop() { setenv("GTK_USE_PORTAL", "1", 1); }
    corvane::test::SessionBus bus;
    corvane::test::Xvfb display;
};

Desktop* desktop = nullptr;

class PortalPicker : public testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop = new Desktop;
        auto started = start(std::make_shared<Context>());
        ASSERT_TRUE(started.ok()) << started.error();
    }
    // GTK cannot be shut down: the bus and the display stay until the process ends.

    // Runs the picker on a thread of its own while this (the main) thread runs the loop.
    template <class Pick>
    static auto run(Pick pick) {
        using Picked = std::invoke_result_t<Pick&>;
        auto promise = std::make_shared<std::promise<Picked>>();
        auto result = promise->get_future();
        std::thread([promise, pick] { promise->set_value(pick()); }).detach();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, FALSE);
        if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ADD_FAILURE() << "the picker never answered";
            return Picked(corvane::error("the picker never answered"));
        }
        return result.get();
    }
};

TEST_F(PortalPicker, EveryChosenEntryArrivesAPathOrItsAddress) {
    corvane::test::FakeFileChooser portal({"file:///srv/in%20box/a.txt", "sftp://nas/share/b.txt"});
    auto files = run([] { return dialogs::pick_files("Send to Pixel"); });
    ASSERT_TRUE(files.ok()) << files.error();
    // GTK lists the portal's answer last to first; what counts is that both arrive.
    ASSERT_EQ(files->size(), 2u);
    for (const Entry& e : {Entry(fs::path("/srv/in box/a.txt")), Entry(Address{"sftp://nas/share/b.txt"})})
        EXPECT_EQ(std::count(files->begin(), files->end(), e), 1);
    EXPECT_EQ(portal.titles(), std::vector<std::string>{"Send to Pixel"});
}

TEST_F(PortalPicker, AFolderOnAnotherComputerIsNoCancel) {
    corvane::test::FakeFileChooser portal({"sftp://nas/share"});
    auto folder = run([] { return dialogs::pick_folder("Save received files to"); });
    ASSERT_TRUE(folder.ok()) << folder.error();
    ASSERT_TRUE(folder->has_value());
    EXPECT_EQ(**folder, Entry(Address{"sftp://nas/share"}));
    EXPECT_EQ(dialogs::local_path(**folder).error(), "\u201Csftp://nas/share\u201D is not on this computer");
}

TEST_F(PortalPicker, ACancelledPickIsEmpty) {
    corvane::test::FakeFileChooser portal({});
    auto folder = run([] { return dialogs::pick_folder("Save received files to"); });
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_FALSE(folder->has_value());
}

}  // namespace
