#pragma once
// A few at a time: at most `count` tasks hold a slot at once; the others wait for one in
// the order they asked. A slot is held by a move-only `Held` and given back when it goes,
// to the first task still waiting. A waiting task that is cancelled (it lost a race)
// takes no slot; a slot handed to a task just as it was cancelled comes back with the
// dropped value.
//
//   runtime::Slots downloads{4};
//   runtime::Slots::Held slot = co_await downloads.take();   // waits while four run
//   ... the work ...                                        // slot given back at scope end
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include "platform/runtime/runtime.hpp"

namespace corvane::runtime {

class Slots {
    struct State;

public:
    explicit Slots(std::size_t count);

    class Held {
    public:
        Held() = default;
        Held(Held&& other) noexcept = default;
        Held& operator=(Held&& other) noexcept;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { give_back(); }

    private:
        friend class Slots;
        explicit Held(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void give_back();
        std::shared_ptr<State> state_;
    };

    // Waits for a free slot; cancellable.
    Task<Held> take();

    // Tasks waiting for a slot now.
    std::size_t waiting() const;

private:
    struct State {
        std::mutex mutex;
        std::size_t free = 0;
        std::list<std::shared_ptr<detail::Parked<Held>>> waiters;
    };
    static void release(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace corvane::runtime
