#pragma once
// The notifications of received items and files, built with no side effects; the key is
// always the item's id.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/send/transfers.hpp"
#include "notify/service.hpp"
#include "receive/fetch_rules.hpp"
#include "receive/records.hpp"

namespace corvane::receive {

// `text` when it has at most n characters, else its first n characters and "…".
std::string clip(std::string_view text, std::size_t n);

notify::Cmd::Show copied_note(const Incoming& in, const std::string& text);
notify::Cmd::Show offered_note(const Incoming& in, const std::string& text);
notify::Cmd::Show link_note(const Incoming& in, const std::string& link);
notify::Cmd::Show text_note(const Incoming& in, const std::string& text);

// The notifications of a received file.
notify::Cmd::Show receiving_note(const std::string& id, const std::string& name, const std::string& from,
                                 std::uint64_t size);
notify::Cmd::Show saved_note(const send::Received& saved, std::uint64_t written, const std::filesystem::path& folder,
                             const std::filesystem::path& path);
notify::Cmd::Show not_saved_note(const std::string& id, const std::string& name, const std::string& from,
                                 const Failed& failed, const nlohmann::json& item);

}  // namespace corvane::receive
