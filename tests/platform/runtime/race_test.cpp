/*
 * Tests the race operator || on Tasks, which returns a variant whose index names the first branch
 * to finish and cancels the other, and spawn, which runs a detached Task and writes an escaped
 * exception to standard error after its name and a colon. CapturedStderr points file descriptor 2
 * at a nonblocking pipe so the spawn test can read back what was logged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/runtime/runtime.hpp"

using namespace corvane;
using namespace corvane::runtime;
using namespace std::chrono_literals;

TEST(Race, LoserIsCancelled) {
    const auto start = Clock::now();
    auto r = block_on([]() -> Task<std::size_t> {
        auto r = co_await (sleep(30s) || sleep(20ms));
        co_return r.index();
    }());
    EXPECT_EQ(r, 1u);
    // The 10 s bound shows the race returned without waiting out the cancelled 30 s sleep.
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST(Race, WinnerKeepsItsValue) {
    auto r = block_on([]() -> Task<int> {
        auto r = co_await (blocking([] { return 42; }) || sleep(30s));
        co_return std::get<0>(r);
    }());
    EXPECT_EQ(r, 42);
}

TEST(Race, CancelledLoserRunsItsCleanup) {
    bool unwound = false;
    block_on([&]() -> Task<void> {
        auto loser = [&]() -> Task<void> {
            struct Flag {
                bool& b;
                ~Flag() { b = true; }
            } flag{unwound};
            co_await sleep(30s);
        };
        co_await (loser() || sleep(20ms));
    }());
    EXPECT_TRUE(unwound);
}

// Standard error goes to a pipe while it lives.
class CapturedStderr {
public:
    CapturedStderr() {
        if (pipe(fds_) != 0) throw std::runtime_error("pipe");
        // The read end is nonblocking, so a read after poll never stalls the test.
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        // The old stderr is kept so the destructor can put it back on descriptor 2 before closing
        // the pipe.
        saved_ = dup(2);
        dup2(fds_[1], 2);
    }
    ~CapturedStderr() {
        dup2(saved_, 2);
        close(saved_);
        close(fds_[0]);
        close(fds_[1]);
    }
    // Reads until `needle` shows up or the time is over; returns all that was read.
    std::string wait_for(const std::string& needle, std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        while (text_.find(needle) == std::string::npos && Clock::now() < end) {
            pollfd p{fds_[0], POLLIN, 0};
            // poll waits at most 50 ms, so the deadline is checked at least that often even when
            // nothing is written.
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[512];
            ssize_t n = read(fds_[0], buf, sizeof buf);
            if (n > 0) text_.append(buf, static_cast<std::size_t>(n));
        }
        return text_;
    }

private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
    std::string text_;
};

TEST(Spawn, EscapedExceptionIsLoggedWithThePrefix) {
    CapturedStderr err;
    spawn("feed", []() -> Task<void> {
        co_await sleep(1ms);
        throw std::runtime_error("bad reply");
    }());
    EXPECT_NE(err.wait_for("feed: bad reply\n", 10s).find("feed: bad reply\n"), std::string::npos);
}
