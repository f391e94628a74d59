#pragma once
// Runs a task that never ends on its own (a background loop) on the shared runtime, and
// stops it at the end of the test by cancelling it, waiting until it has unwound.
#include <future>

#include "platform/runtime/runtime.hpp"

namespace corvane::test {

class RunningTask {
public:
    explicit RunningTask(runtime::Task<void> task) : strand_(asio::make_strand(runtime::context())) {
        asio::co_spawn(strand_, std::move(task),
                       asio::bind_cancellation_slot(signal_.slot(), [this](std::exception_ptr) { done_.set_value(); }));
    }
    ~RunningTask() {
        asio::post(strand_, [this] { signal_.emit(asio::cancellation_type::terminal); });
        done_.get_future().wait();
    }
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;

private:
    asio::strand<asio::io_context::executor_type> strand_;
    asio::cancellation_signal signal_;
    std::promise<void> done_;
};

}  // namespace corvane::test
