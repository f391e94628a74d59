#pragma once
// A tiny Wayland compositor for tests: a seat and, when asked, the idle notifier of
// ext-idle-notify-v1, served on a thread of its own. The test makes the user idle or
// active; every idle notification a client asked for hears of it. Sets WAYLAND_DISPLAY
// (and XDG_RUNTIME_DIR) while it lives.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

class FakeCompositor {
public:
    explicit FakeCompositor(const std::filesystem::path& runtime_dir, bool idle_notifier = true);
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    void idled();
    void resumed();
    // The time-outs of the notifications clients asked for, in milliseconds.
    std::vector<std::uint32_t> requested() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::test
