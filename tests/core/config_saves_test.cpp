/*
 * Tests ConfigSaves, which writes Config states on a pool through a write function supplied with
 * each submit. States submitted while a write is running are merged, so only the newest is written
 * next. Every Ticket, including one whose state was overtaken, resolves to the Status of the write
 * that carried it. Disk records each write's api_url and can fail on demand. Gate uses
 * before_each_write to hold the first write, so a test can submit more states while that write is
 * blocked.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config_saves.hpp"

namespace corvane {
namespace {

// Records what each write was given (by api_url) and answers with a failure text while
// one is set. The first write can be held until the test lets it go.
class Disk {
public:
    // The lambda captures this, so the Disk must outlive every write; the lock is needed because
    // writes run on the pool's thread.
    ConfigSaves::Write writer() {
        return [this](const Config& c) -> Status {
            std::lock_guard lock(mutex_);
            writes_.push_back(c.api_url);
            // While a failure text is set, each write is still recorded and then fails with that
            // text.
            if (!failure_.empty()) return error(failure_);
            return {};
        };
    }
    std::vector<std::string> writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    void fail_with(std::string text) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(text);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> writes_;
    std::string failure_;
};

// Holds the first write on the pool until release(); later writes pass.
class Gate {
public:
    // The hook runs before every write. The first call signals that it was reached, and every call
    // waits for release; once released, the shared future stays ready, so later writes pass at
    // once.
    explicit Gate(ConfigSaves& saves) {
        saves.before_each_write([this] {
            reached_.set_value_once();
            released_.wait();
        });
    }
    void wait_until_held() { reached_.future.wait(); }
    void release() { release_.set_value(); }

private:
    // call_once is needed because setting a promise's value twice throws.
    struct Once {
        std::promise<void> promise;
        // promise is declared before future, so the future is taken from an already constructed
        // promise; release_ and released_ rely on the same order.
        std::shared_future<void> future = promise.get_future().share();
        std::once_flag flag;
        void set_value_once() {
            std::call_once(flag, [this] { promise.set_value(); });
        }
    };
    Once reached_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

Config named(const char* api_url) {
    Config c;
    c.api_url = api_url;
    return c;
}

Status written(ConfigSaves::Ticket ticket) { return runtime::block_on(ConfigSaves::written(std::move(ticket))); }

TEST(ConfigSaves, StatesHandedOverDuringAWriteAreWrittenOnceTheLastWins) {
    ConfigSaves saves;
    Disk disk;
    Gate gate(saves);
    auto first = saves.submit(named("a"), disk.writer());
    gate.wait_until_held();
    // b and c arrive while a is held, so they queue behind it and c replaces b.
    auto second = saves.submit(named("b"), disk.writer());
    auto third = saves.submit(named("c"), disk.writer());
    gate.release();

    EXPECT_TRUE(written(third).ok());
    EXPECT_TRUE(written(second).ok()) << "its state went to disk inside the newer one";
    EXPECT_TRUE(written(first).ok());
    // b never reaches the disk, yet its ticket succeeded because c carried its change.
    EXPECT_EQ(disk.writes(), (std::vector<std::string>{"a", "c"}));
}

TEST(ConfigSaves, AFailedWriteReachesTheChangesItHeldAndTheNextWriteStartsAfresh) {
    ConfigSaves saves;
    Disk disk;
    disk.fail_with("No space left on device");
    auto failed = saves.submit(named("a"), disk.writer());
    Status result = written(failed);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "No space left on device");
    // A ticket can be copied and asked again; the stored result does not change.
    EXPECT_FALSE(written(failed).ok()) << "asked again after the write, the answer stays";

    disk.fail_with("");
    // The earlier failure does not carry over to a new submit.
    EXPECT_TRUE(written(saves.submit(named("b"), disk.writer())).ok());
    EXPECT_EQ(disk.writes(), (std::vector<std::string>{"a", "b"}));
}

// A default Ticket stands for no save and is a success at once.
TEST(ConfigSaves, NothingToSaveIsASuccessAtOnce) { EXPECT_TRUE(written(ConfigSaves::Ticket{}).ok()); }

TEST(ConfigSaves, FlushReturnsOnlyOnceTheLastStateIsWritten) {
    ConfigSaves saves;
    Disk disk;
    Gate gate(saves);
    (void)saves.submit(named("a"), disk.writer());
    gate.wait_until_held();
    (void)saves.submit(named("b"), disk.writer());

    std::promise<std::vector<std::string>> seen_by_flush;
    // flush blocks while a is held, so it has to run on another thread before the gate is
    // released.
    std::thread quitting([&] {
        saves.flush();
        seen_by_flush.set_value(disk.writes());
    });
    gate.release();
    // flush returns only after b, the last state submitted, has been written.
    EXPECT_EQ(seen_by_flush.get_future().get(), (std::vector<std::string>{"a", "b"}));
    quitting.join();
}

TEST(ConfigSaves, FlushWithNothingPendingReturnsAtOnce) {
    ConfigSaves saves;
    // flush on a fresh ConfigSaves must return without blocking.
    saves.flush();
    Disk disk;
    ASSERT_TRUE(written(saves.submit(named("a"), disk.writer())).ok());
    saves.flush();
    EXPECT_EQ(disk.writes(), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace corvane
