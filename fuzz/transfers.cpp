// The transfers' parsers of outside data: a received file's name (from the sender), a
// download's Content-Range and an upload's replies (from the service), and the desktop's
// user-dirs file. Every input goes to all of them.
#include <fmt/format.h>

#include <string>

#include "check.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/json/json.hpp"
#include "platform/text/text.hpp"
#include "receive/fetch_rules.hpp"
#include "send/names.hpp"
#include "send/upload_rules.hpp"

using namespace corvane;

namespace {

// The name comes from the sender, so every check below holds for any bytes at all.
void names(std::string_view input) {
    const std::string name = send::clean_name(input);
    fuzz::check(!name.empty(), "a saved name is never empty");
    fuzz::check(name.find_first_of("/\\<>:\"|?*") == std::string::npos, "a saved name stays in its folder");
    fuzz::check(name.front() != '.', "a saved name is not hidden");
    fuzz::check(name.size() <= send::kNameBytes && text::count_chars(name) <= send::kNameChars,
                "a saved name is short");
    if (text::is_utf8(input)) fuzz::check(text::is_utf8(name), "a saved name of valid text is valid text");

    // The first line of the input stands in as the transfer id for the part file's name.
    const auto [id, rest] = fuzz::split(input);
    const std::string part = send::part_name(name, id);
    // 255 bytes is the usual limit on one file name. The leading dot hides the part file until it
    // is complete.
    fuzz::check(part.size() <= 255 && part.front() == '.' && part.find('/') == std::string::npos,
                "a part file is one hidden name the file system takes");
    // The counter 7 is fixed. Only the folder check is made on the result.
    const std::string numbered = send::numbered_name(name, 7);
    fuzz::check(numbered.find('/') == std::string::npos, "a numbered name stays in its folder");
}

void content_range(std::string_view input) {
    const auto range = receive::parse_content_range(input);
    if (!range) return;
    // The last byte is inclusive, so a known total must be greater than it: "bytes 0-99/100"
    // passes and "bytes 0-99/99" does not.
    fuzz::check(range->first <= range->last && (!range->total || *range->total > range->last), "a range is in order");
    // An unknown total is written back as "*", the form Content-Range uses for it.
    const std::string total = range->total ? std::to_string(*range->total) : "*";
    fuzz::check(receive::parse_content_range(fmt::format("bytes {}-{}/{}", range->first, range->last, total)) == range,
                "a range writes back");
    // A 206 answer whose range starts past byte 0 continues a partial download and must be
    // streamed.
    const auto verdict = receive::judge(206, range->first, std::string(input), range->total);
    fuzz::check(range->first == 0 || verdict == receive::Verdict::stream, "a range that continues is streamed");
}

// Upload replies are only run through; their results are not checked.
void upload_replies(std::string_view input) {
    auto reply = json::parse(input);
    if (!reply) return;
    (void)send::part_size_of(*reply);
    (void)send::received_of(*reply, 1 << 20);
}

void user_dirs(std::string_view input) {
    // "/home/someone" is the home given to the reader, and any entry it yields must be an absolute
    // path.
    const auto dir = desktop::user_dir_entry(input, "XDG_DOWNLOAD_DIR", "/home/someone");
    if (dir) fuzz::check(dir->is_absolute(), "a user folder is absolute");
}

}  // namespace

// Every input goes to all four readers, so one corpus serves them all.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    names(input);
    content_range(input);
    upload_replies(input);
    user_dirs(input);
    return 0;
}
