#pragma once
// The transfers' plain data that AppState holds: the user's devices, the progress rows
// of uploads and downloads, and the items received from other devices.
#include <cstdint>
#include <string>

namespace corvane::send {

// One device of the user's account as the service reports it.
struct Device {
    std::string id{};
    std::string name{};
    std::string kind{};  // "web" (a browser), "desktop", "phone" or another word
    bool online = false;
    bool can_receive = false;
    bool self = false;  // this computer's own registration

    bool operator==(const Device&) const = default;
};

// One upload or download as the page sees it.
struct Job {
    std::uint64_t id = 0;
    std::string dir{};  // "up" or "down"
    std::string label{};
    std::uint64_t done = 0;
    std::uint64_t total = 0;        // 0 until the transfer knows it
    std::string state = "running";  // "running", "done" or "failed"
    std::string message{};          // "" while running; then the success or error text

    bool operator==(const Job&) const = default;
};

// One item received from another device. Text fields that do not apply are empty.
struct Received {
    std::string id{};    // never empty
    std::string kind{};  // "clipboard", "link", "text" or "file"
    std::string from{};  // the sender's display name
    std::string title{};
    std::string text{};
    std::string url{};
    std::string path{};
    std::int64_t time = 0;  // Unix seconds

    bool operator==(const Received&) const = default;
};

}  // namespace corvane::send
