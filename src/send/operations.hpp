#pragma once
// What the buttons of our own notifications run on this computer, and the page's
// commands on received items: opening links and files, showing a file in its folder,
// copying, stopping the ring, retrying a download, bringing up the main window and
// answering automation questions.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "notify/local.hpp"

namespace corvane::send {

// How long the file manager may take to show a file.
inline constexpr std::chrono::milliseconds kFileManagerLimit{3000};

// The automations' side of question buttons, registered by the setup step (the
// transfers sit below the automations).
struct QuestionHandlers {
    std::function<void(std::int64_t question, std::uint64_t choice)> answer_choice;
    std::function<void(std::int64_t question)> open_window;
};
void set_question_handlers(QuestionHandlers handlers);

// Runs one button's or click's operation on the calling thread (the notification thread).
void run_local(notify::LocalOperation local);

// Opens a web link ("https://" or "http://", lower case) with the default application;
// anything else is dropped. Errors are ignored.
void open_link(const std::string& url);

// Opens a file, or shows it in its folder; errors are ignored.
void open_received(const std::string& path, bool folder);

// The command `open_received`: only a path that a received file was saved to is opened.
void open_received_item(const Sends& sends, const std::string& path, bool folder);

// The address the file manager is given: "file://" and the percent-encoded path with
// its "/" separators kept.
std::string file_uri(std::string_view path);

// Asks the file manager to show the file, without waiting: the call runs on the
// blocking pool; when it fails or takes longer than `limit`, the containing folder is
// opened instead.
void show_in_folder(const std::string& path, std::chrono::milliseconds limit = kFileManagerLimit);

// Shows and focuses the main window, on the main thread; nothing before the transfers'
// context is set.
void show_window();

}  // namespace corvane::send
