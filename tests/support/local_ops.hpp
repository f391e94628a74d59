#pragma once
// A table of local operations whose every kind hands the operation to one function: for
// tests that look at what a notification's buttons and clicks would run.
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include "notify/buttons.hpp"

namespace corvane::test {

inline std::shared_ptr<notify::LocalOps> every_kind(std::function<void(notify::LocalOperation)> run) {
    using notify::LocalOperation;
    auto ops = std::make_shared<notify::LocalOps>();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (ops->on<std::variant_alternative_t<I, LocalOperation::Op>>([run](const auto& op) { run(LocalOperation(op)); }),
         ...);
    }
    (std::make_index_sequence<std::variant_size_v<LocalOperation::Op>>{});
    return ops;
}

}  // namespace corvane::test
