#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/log.hpp"

namespace corvane {
namespace {

// Without CORVANE_LOG=info (the suite never sets it) notices stay silent; errors and
// warnings are whole lines under the module's prefix.
TEST(Log, LevelsAsTheyReachStandardError) {
    ASSERT_EQ(std::getenv("CORVANE_LOG"), nullptr);
    ::testing::internal::CaptureStderr();
    log::error("notifications", "D-Bus: {}", "gone");
    log::warning("shell", "the page of window {} stopped", "main");
    log::info("send", "not written");
    log::bare("Failed to setup app: no tray");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "notifications: D-Bus: gone\n"
              "shell: warning: the page of window main stopped\n"
              "Failed to setup app: no tray\n");
}

}  // namespace
}  // namespace corvane
