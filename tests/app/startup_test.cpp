// Start-up end to end: the shell runs its loop, the setup step's outcome decides how
// the process ends. Each case runs in a fresh copy of this test program, since GTK
// starts once per process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/context.hpp"
#include "app/tray.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace corvane;

constexpr const char* kRole = "CORVANE_STARTUP_CASE";

struct Ended {
    int status = -1;
    std::string stderr_text;
};

// Runs this program again with only `test` and kRole set to `role`.
Ended run_case(const std::string& test, const std::string& role) {
    int err[2];
    if (pipe(err) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        setenv(kRole, role.c_str(), 1);
        std::string filter = "--gtest_filter=" + test;
        execl("/proc/self/exe", "test_app", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    Ended ended;
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) ended.stderr_text.append(buffer, n);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

// The copy's side: runs the shell with the program's context and the given setup step,
// and leaves with what run() returned. It lives in the HOME its parent made (it leaves by
// _exit, so a home of its own would never be removed).
[[noreturn]] void play(std::function<Status(shell::App)> setup) {
    shell::Hooks hooks;
    hooks.setup = std::move(setup);
    int status = shell::run(app::context_or_exit(), std::move(hooks));
    std::fflush(stderr);
    _exit(status);
}

const char* role() { return std::getenv(kRole); }

}  // namespace

TEST(Startup, AFailingSetupStepEndsStartUpWithItsError) {
    if (role()) play([](shell::App) -> Status { return error("the tray could not be built"); });
    test::TempHome home;
    test::Xvfb xvfb;
    Ended ended = run_case("Startup.AFailingSetupStepEndsStartUpWithItsError", "setup-fails");
    EXPECT_EQ(ended.status, 101);
    EXPECT_NE(ended.stderr_text.find("Failed to setup app: the tray could not be built\n"), std::string::npos)
        << ended.stderr_text;
}

TEST(Startup, QuitFromTheTrayEndsWithStatusZero) {
    if (role()) {
        play([](shell::App app) -> Status {
            auto state = std::make_shared<AppState>(Config{});
            if (Status tray = app::build_tray(app, state, ring::Ringer()); !tray) return tray;
            // The main window exists before the setup step.
            if (!shell::find_window("main")) return error("no main window");
            app::on_tray_menu(app, state, ring::Ringer(), "quit");
            return {};
        });
    }
    test::TempHome home;
    test::Xvfb xvfb;
    Ended ended = run_case("Startup.QuitFromTheTrayEndsWithStatusZero", "quit");
    EXPECT_EQ(ended.status, 0) << ended.stderr_text;
}
