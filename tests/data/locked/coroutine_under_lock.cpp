// Must not compile: a coroutine handed to Locked::update would suspend with the lock held.
#include "core/locked.hpp"

namespace corvane {

runtime::Task<void> wrong(Locked<int>& value) {
    auto step = [](int&) -> runtime::Task<void> { co_return; };
    co_await value.update(step);
}

}  // namespace corvane
