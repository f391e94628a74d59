#include "core/config_saves.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/log.hpp"

namespace corvane {
namespace detail {

struct ConfigSavesShared {
    using Waiter = std::pair<std::uint64_t, std::shared_ptr<runtime::detail::Parked<Status>>>;

    std::mutex mutex;
    std::condition_variable idle;
    // The newest state not yet taken by a write, and how to write it.
    std::optional<Config> pending;
    ConfigSaves::Write write;
    // States are numbered in the order they are handed over.
    std::uint64_t submitted = 0;
    // The number of the newest state whose write has ended, and that write's result.
    std::uint64_t written = 0;
    Status last;
    bool writing = false;
    std::function<void()> before_write;
    std::vector<Waiter> waiters;
};

namespace {

// Writes the newest pending state until none is left. Runs on the blocking pool, one
// call at a time (`writing` is set before it is started and cleared only here).
void drain(const std::shared_ptr<ConfigSavesShared>& s) {
    std::unique_lock lock(s->mutex);
    while (s->pending) {
        Config state = std::move(*s->pending);
        s->pending.reset();
        ConfigSaves::Write write = s->write;
        const std::uint64_t number = s->submitted;
        auto hook = s->before_write;
        lock.unlock();

        if (hook) hook();
        Status result = write(state);
        if (!result) log::error("config", "couldn't save the settings: {}", result.error());

        lock.lock();
        s->written = number;
        s->last = result;
        std::vector<ConfigSavesShared::Waiter> done;
        std::erase_if(s->waiters, [&](auto& waiter) {
            if (waiter.first > number) return false;
            done.push_back(std::move(waiter));
            return true;
        });
        lock.unlock();
        for (auto& waiter : done) waiter.second->resume(nullptr, result);
        lock.lock();
    }
    s->writing = false;
    s->idle.notify_all();
}

}  // namespace
}  // namespace detail

ConfigSaves::ConfigSaves() : shared_(std::make_shared<detail::ConfigSavesShared>()) {}

ConfigSaves::Ticket ConfigSaves::submit(Config snapshot, Write write) {
    std::uint64_t number = 0;
    bool start = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pending = std::move(snapshot);
        shared_->write = std::move(write);
        number = ++shared_->submitted;
        start = !shared_->writing;
        shared_->writing = true;
    }
    if (start) {
        runtime::submit_blocking([shared = shared_] { detail::drain(shared); });
    }
    return Ticket(shared_, number);
}

runtime::Task<Status> ConfigSaves::written(Ticket ticket) {
    if (ticket.empty()) co_return Status{};
    auto start = [&ticket](auto handler) {
        auto parked = runtime::detail::Parked<Status>::park(std::move(handler));
        auto& s = *ticket.shared_;
        std::unique_lock lock(s.mutex);
        if (s.written >= ticket.number_) {
            Status result = s.last;
            lock.unlock();
            parked->resume(nullptr, std::move(result));
            return;
        }
        s.waiters.emplace_back(ticket.number_, std::move(parked));
    };
    auto result =
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, std::optional<Status>)>(
            std::move(start), asio::use_awaitable);
    co_return std::move(*result);
}

void ConfigSaves::flush() {
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [&] { return !shared_->writing; });
}

void ConfigSaves::before_each_write(std::function<void()> hook) {
    std::lock_guard lock(shared_->mutex);
    shared_->before_write = std::move(hook);
}

}  // namespace corvane
