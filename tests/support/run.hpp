#pragma once
// Runs a task to its end from a test thread, for results that are not
// default-constructible (Result<T>), which runtime::block_on cannot carry.
#include <optional>

#include "platform/runtime/runtime.hpp"

namespace corvane::test {

template <class T>
T run(runtime::Task<T> task) {
    std::optional<T> out;
    runtime::block_on([](runtime::Task<T> t, std::optional<T>& o) -> runtime::Task<void> {
        o.emplace(co_await std::move(t));
    }(std::move(task), out));
    return std::move(*out);
}

}  // namespace corvane::test
