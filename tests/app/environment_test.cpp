#include <gtest/gtest.h>
#include <sys/resource.h>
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
        unsetenv(kPressure);
        corvane::app::prepare_environment();
        return is(kDmabuf, "1") && is(kCompositing, "1") && is(kPressure, "1");
    }));
}

TEST(Environment, KeepsPresentValuesEvenEmptyOnes) {
    EXPECT_TRUE(in_child([] {
        setenv(kDmabuf, "0", 1);
        setenv(kCompositing, "", 1);
        setenv(kPressure, "", 1);
        corvane::app::prepare_environment();
        return is(kDmabuf, "0") && is(kCompositing, "") && is(kPressure, "");
    }));
}

TEST(Environment, RaisesTheDescriptorLimitToTheHardOne) {
    EXPECT_TRUE(in_child([] {
        struct rlimit limit {};
        getrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_max < 64) return true;
        const rlim_t hard = limit.rlim_max;
        limit.rlim_cur = 32;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        corvane::app::raise_descriptor_limit();
        getrlimit(RLIMIT_NOFILE, &limit);
        return limit.rlim_cur == hard && limit.rlim_max == hard;
    }));
}
