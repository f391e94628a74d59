#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "app/environment.hpp"

namespace {

const char* kDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";
const char* kCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
const char* kPressure = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";

// Runs `body` in a child process, so the test's own environment stays untouched; the
// child's exit status says whether every check held.
bool in_child(const std::function<bool()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool is(const char* name, const char* value) {
    const char* got = std::getenv(name);
    return got && std::strcmp(got, value) == 0;
}

}  // namespace

TEST(Environment, SetsEachWhenAbsent) {
    EXPECT_TRUE(in_child([] {
        unsetenv(kDmabuf);
        unsetenv(kCompositing);
        corvane::app::prepare_environment();
        return is(kDmabuf, "1") && is(kCompositing, "1");
    }));
}

TEST(Environment, KeepsPresentValuesEvenEmptyOnes) {
    EXPECT_TRUE(in_child([] {
        setenv(kDmabuf, "0", 1);
        setenv(kCompositing, "", 1);
        corvane::app::prepare_environment();
        return is(kDmabuf, "0") && is(kCompositing, "");
    }));
}

// Every program we start inherits the environment: a variable outside the two is left as
// the user's session had it, absent or not.
TEST(Environment, LeavesOtherWebKitVariablesAsTheyWere) {
    EXPECT_TRUE(in_child([] {
        unsetenv(kPressure);
        corvane::app::prepare_environment();
        return std::getenv(kPressure) == nullptr;
    }));
    EXPECT_TRUE(in_child([] {
        setenv(kPressure, "0", 1);
        corvane::app::prepare_environment();
        return is(kPressure, "0");
    }));
}
