#pragma once
// The writer of the settings file. A change of the stored Config hands a copy of the new
// state here while the config lock is still held, so copies arrive in the order of the
// changes; the copies are written on the blocking pool, one write at a time, so no thread
// that takes the config lock (the GTK thread among them) ever waits on the disk. Copies
// that arrive while a write runs replace each other: the next write takes the newest, so
// the file always ends at the last state and a burst of changes costs one more write.
//
// Threading: submit() never waits (call it under the config lock); written() is awaited
// by a task; flush() blocks and is for the way out of the process only.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "core/settings.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane {

namespace detail {
struct ConfigSavesShared;
}

class ConfigSaves {
public:
    using Write = std::function<Status(const Config&)>;

    // One handed-over state. An empty ticket stands for a change that needed no save.
    class Ticket {
    public:
        Ticket() = default;
        bool empty() const { return !shared_; }

    private:
        friend class ConfigSaves;
        Ticket(std::shared_ptr<detail::ConfigSavesShared> shared, std::uint64_t number)
            : shared_(std::move(shared)), number_(number) {}
        std::shared_ptr<detail::ConfigSavesShared> shared_;
        std::uint64_t number_ = 0;
    };

    ConfigSaves();
    ConfigSaves(const ConfigSaves&) = delete;
    ConfigSaves& operator=(const ConfigSaves&) = delete;

    // Hands over `snapshot` as the newest state to write with `write`; starts a write on
    // the blocking pool unless one runs already (that one writes it next).
    Ticket submit(Config snapshot, Write write);

    // The result of the first write that began after the ticket's state was handed over
    // (that write holds it, or a newer state): success for an empty ticket. A failure is
    // also written to standard error by the writer.
    static runtime::Task<Status> written(Ticket ticket);

    // Waits until every state handed over so far is written (or its write failed). For
    // the way out: the process must not end between a change and its write.
    void flush();

    // A seam for tests: `hook` runs on the blocking pool before each write, so a test can
    // hold the write until it lets it go.
    void before_each_write(std::function<void()> hook);

private:
    std::shared_ptr<detail::ConfigSavesShared> shared_;
};

}  // namespace corvane
