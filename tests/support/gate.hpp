#pragma once
// Holds a fake peer's answers back until the test opens it; opens when it goes, so a
// failed assertion does not leave the peer's threads waiting.
#include <atomic>
#include <future>

namespace corvane::test {

class Gate {
public:
    void open() {
        if (!opened_.exchange(true)) promise_.set_value();
    }
    ~Gate() { open(); }
    std::shared_future<void> future() const { return future_; }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
    std::atomic<bool> opened_{false};
};

}  // namespace corvane::test
