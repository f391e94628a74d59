/*
 * Reads a subscription's app filter from its JSON parameters, and derives from a running process
 * the normalised keys it is matched by and the name shown in events; each function depends only on
 * its input.
 */
#include "automations/watch/app_records.hpp"

#include "platform/text/text.hpp"

namespace corvane::automations::watch {

AppFilter apps(const nlohmann::json& params) {
    AppFilter out;
    if (!params.is_object()) return out;
    if (auto it = params.find("apps"); it != params.end() && it->is_array()) {
        for (const auto& e : *it) {
            if (!e.is_string()) continue;
            std::string name(text::trim(e.get_ref<const std::string&>()));
            // An entry whose normalised form is empty is dropped: an empty key would be found as a
            // substring of every process key and match everything.
            if (!os::norm(name).empty()) out.names.push_back(std::move(name));
        }
    }
    if (auto it = params.find("any"); it != params.end() && it->is_boolean()) out.any = it->get<bool>();
    return out;
}

std::vector<std::string> keys(const desktop::RunningProcess& process) {
    std::vector<std::string> raw{os::norm(process.name)};
    if (!process.exe.empty()) {
        auto slash = process.exe.rfind('/');
        std::string file = slash == std::string::npos ? process.exe : process.exe.substr(slash + 1);
        if (!file.empty()) raw.push_back(os::norm(file));
    }
    if (!process.args.empty()) {
        const std::string& first = process.args.front();
        auto cut = first.find_last_of("/\\");
        raw.push_back(os::norm(cut == std::string::npos ? first : first.substr(cut + 1)));
    }
    std::vector<std::string> out;
    for (auto& k : raw) {
        // Only a repeat of the key just before is dropped. For name "foo" and exe "/usr/bin/foo"
        // the second "foo" goes, but name "a", exe "b" and first argument "a" keep both "a"s.
        if (k.empty() || (!out.empty() && out.back() == k)) continue;
        out.push_back(std::move(k));
    }
    return out;
}

std::string display_name(const desktop::RunningProcess& process) {
    const std::string& n = process.name;
    if (n.size() >= 4 && (n.ends_with(".exe") || n.ends_with(".EXE"))) return n.substr(0, n.size() - 4);
    return n;
}

}  // namespace corvane::automations::watch
