#pragma once
// Opening what was received: links and files with the default application, a file shown
// in its folder, and the page's commands on received items.
#include <chrono>
#include <string>
#include <string_view>

#include "core/app_state.hpp"

namespace corvane::receive {

// How long the file manager may take to show a file.
inline constexpr std::chrono::milliseconds kFileManagerLimit{3000};

// Opens a link or a file with the default application, without waiting; errors are
// ignored.
void open_detached(const std::string& target);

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

}  // namespace corvane::receive
