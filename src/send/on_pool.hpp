#pragma once
// File operations of the transfers on the runtime's blocking pool.
#include <exception>
#include <type_traits>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::send {

// Runs fn() (a named lambda returning a Result or Status) on the blocking pool. When the
// pool cannot run it, the operation fails with "background task failed"; a cancelled
// task still ends.
template <class F>
auto on_pool(F& fn) -> runtime::Task<std::invoke_result_t<F&>> {
    try {
        co_return co_await runtime::blocking(fn);
    } catch (const asio::system_error& e) {
        if (e.code() == asio::error::operation_aborted) throw;
    } catch (const std::exception&) {}
    co_return error("background task failed");
}

}  // namespace corvane::send
