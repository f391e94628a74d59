#pragma once
// Native file and folder pickers. They block the calling thread until the user is done:
// call them from the blocking pool, never from the main thread (they show the picker
// there and wait for it).
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace corvane::shell::dialogs {

// The address of a picked entry that the desktop does not hand over as a path: another
// computer's file ("sftp://host/a"), or a "file:" address.
struct Address {
    std::string uri;
    bool operator==(const Address&) const = default;
};

// One picked entry, as the picker hands it over.
using Entry = std::variant<std::filesystem::path, Address>;

// The chosen entries; empty when cancelled.
Result<std::vector<Entry>> pick_files(std::string title);
// The chosen folder; none when cancelled.
Result<std::optional<Entry>> pick_folder(std::string title);

// The entry as a local path: a path unchanged; a "file:" address whose host is empty or
// "localhost", its path percent-decoded. Anything else fails with a sentence that names
// the address.
Result<std::filesystem::path> local_path(const Entry& entry);

}  // namespace corvane::shell::dialogs
