#pragma once
// Work whose failure is kept as a Result: "rethrow cancellation, keep the rest".
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::runtime {

// Awaits `task` and keeps its failure: an exception it ends with becomes an Error with
// the exception's text ("unknown failure" for one that is not a std::exception). A
// cancellation (operation_aborted) is not a failure of the work: it goes on up, so the
// cancelled task ends.
template <class T>
auto caught(Task<T> task) -> Task<std::conditional_t<std::is_void_v<T>, Status, Result<T>>> {
    std::optional<std::string> failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return Status{};
        } else {
            co_return co_await std::move(task);
        }
    } catch (const asio::system_error& e) {
        if (e.code() == asio::error::operation_aborted) throw;
        failure = e.what();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown failure";
    }
    co_return error(std::move(*failure));
}

// runtime::blocking(fn) with its failure kept (see caught): a Result of fn's value, or
// Status when fn returns nothing. A value that is itself a Result stays inside, so the
// caller tells a crashed run from a run that failed. Name a capturing lambda first.
template <class F>
auto try_blocking(F&& fn) {
    return caught(blocking(std::forward<F>(fn)));
}

// What the user reads when work on the blocking pool did not run to its end.
inline constexpr const char* pool_failed = "background task failed";

// The inner result of a nested one, or `failed` when the outer one is an error (the work
// did not run to its end).
template <class T>
Result<T> flatten(Result<Result<T>> nested, std::string failed) {
    if (!nested) return Error{std::move(failed)};
    return std::move(nested).value();
}

}  // namespace corvane::runtime
