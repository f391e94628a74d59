#pragma once
// The wait between attempts of a loop that retries: it starts short, doubles each time
// an attempt waited out its wait, up to a ceiling, and starts over after a success.
#include <algorithm>
#include <chrono>

namespace corvane::runtime {

struct BackoffTimes {
    std::chrono::milliseconds start{3'000};
    std::chrono::milliseconds max{60'000};
};

// 3, 6, 12, 24, 48, 60, 60 ... (with the default times); reset by a wake-up or a good
// reply, doubled only when a wait ran to its end.
class Backoff {
public:
    explicit Backoff(BackoffTimes times = {}) : start_(times.start), max_(times.max) {}
    std::chrono::milliseconds current() const { return current_; }
    void reset() { current_ = start_; }
    void waited_out() { current_ = std::min(current_ * 2, max_); }
    // At least one wait ran to its end since the last reset: the far side was away.
    bool grown() const { return current_ != start_; }

private:
    std::chrono::milliseconds start_;
    std::chrono::milliseconds max_;
    std::chrono::milliseconds current_ = start_;
};

}  // namespace corvane::runtime
