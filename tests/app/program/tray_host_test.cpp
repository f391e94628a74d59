// The real program on a desktop without a tray host (GNOME without the indicator
// extension, a bare X session): the indicator library falls back to an icon of its own,
// and the program must start and keep running there. Under AddressSanitizer this also
// proves that the fallback reads nothing out of bounds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>

#include "support/fake_service.hpp"
#include "support/program.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(ProgramWithoutTrayHost, StartsAndKeepsRunning) {
    test::TempHome home;
    test::SessionBus bus;
    test::Xvfb display;
    test::FakeService svc;
    // Short feed polls: each one is a sign of life well after start-up.
    test::serve_at_rest(svc, 300ms);
    test::write_config(test::signed_in(svc));
    test::Program program(home.root() / "program.log");

    const auto polls = [&svc] {
        const auto log = svc.requests();
        return std::count_if(log.begin(), log.end(),
                             [](const test::Recorded& r) { return r.path == "/notifications/wait"; });
    };
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (polls() < 6 && std::chrono::steady_clock::now() < end) svc.wait_for_requests(svc.request_count() + 1, 500ms);
    EXPECT_GE(polls(), 6) << program.errors();

    int status = 0;
    EXPECT_EQ(waitpid(program.pid(), &status, WNOHANG), 0) << "the program ended:\n" << program.errors();
}

}  // namespace
}  // namespace corvane
