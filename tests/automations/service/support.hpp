#pragma once
// What the automations' service tests share: a signed-in state on a fake service, an
// engine over it, and virtual time for the waits between attempts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "automations/automations.hpp"
#include "core/app_state.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/fake_service.hpp"

namespace corvane::automations::testing {

using namespace std::chrono_literals;

inline std::shared_ptr<AppState> signed_in(const test::FakeService& svc) {
    Config c;
    c.api_url = svc.url("//");
    c.access_token = "acc";
    c.refresh_token = "ref";
    return std::make_shared<AppState>(c);
}

// An engine over the state with nothing beyond the automations to reach.
inline std::shared_ptr<Engine> engine_of(std::shared_ptr<AppState> state) {
    return std::make_shared<Engine>(std::move(state), Reach{});
}

// Waits on a loop's behalf: every wait is recorded and moves the clock on at once (a
// millisecond of real time passes, so the loop never spins).
class VirtualTime {
public:
    std::function<runtime::Task<void>(std::chrono::seconds)> sleeper() {
        return [this](std::chrono::seconds d) { return wait(d); };
    }
    std::function<std::int64_t()> clock() {
        return [this] {
            std::lock_guard lock(mutex_);
            return now() + offset_;
        };
    }
    std::vector<std::int64_t> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    std::int64_t offset() const {
        std::lock_guard lock(mutex_);
        return offset_;
    }

private:
    runtime::Task<void> wait(std::chrono::seconds d) {
        {
            std::lock_guard lock(mutex_);
            waits_.push_back(d.count());
            offset_ += d.count();
        }
        co_await runtime::sleep(1ms);
    }

    mutable std::mutex mutex_;
    std::vector<std::int64_t> waits_;
    std::int64_t offset_ = 0;
};

// Polls `done` until it holds or ten seconds pass.
inline bool eventually(const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// Waits until every task that holds the state has ended (each action task, check and
// loop holds a reference), so none outlives the test's service, clock or home.
inline void settle(const std::shared_ptr<AppState>& state) {
    EXPECT_TRUE(eventually([&] { return state.use_count() == 1; })) << "a task still holds the state";
}
// The same for an engine's tasks; the test holds the engine and its state.
inline void settle(const std::shared_ptr<Engine>& engine) {
    EXPECT_TRUE(eventually([&] { return engine.use_count() == 1 && engine->state().use_count() == 2; }))
        << "a task still holds the engine or its state";
}

template <class F>
auto inner_of(AppState& state, F read) {
    return state.automations.inner.update(read);
}

inline std::vector<test::Recorded> requests_to(const test::FakeService& svc, const std::string& path) {
    std::vector<test::Recorded> out;
    for (auto& r : svc.requests()) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

}  // namespace corvane::automations::testing
