/*
 * Starts the real program binary as a child with a prepared environment and its standard error in
 * a log file, and stops its whole process group. Helpers beside it write a signed-in configuration
 * and give a fake service its standing replies. environment() builds the child's variable list and
 * Program's constructor forks and execs with it. stop(), which the destructor also runs, escalates
 * from SIGTERM to SIGKILL and uses reaped() to wait in between.
 */
#include "support/program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "config/config.hpp"
#include "support/fake_service.hpp"

extern char** environ;

namespace corvane::test {
namespace {

// This process's environment with `extra` set over it.
std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> out;
    // An entry counts as overridden only when it is exactly the name followed by '='. For example,
    // with NO_AT_BRIDGE in extra, an inherited NO_AT_BRIDGE_X=1 is kept and NO_AT_BRIDGE=0 is
    // dropped.
    auto overridden = [&](std::string_view entry) {
        for (const auto& [name, value] : extra)
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) out.emplace_back(*e);
    for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
    return out;
}

// Polls every 20 ms until the child is reaped or `within` has passed, and checks at least once
// even with a zero span.
bool reaped(pid_t pid, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    do {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

}  // namespace

std::filesystem::path program_path() { return CORVANE_PROGRAM; }

Program::Program(std::filesystem::path stderr_log, ProgramOptions options) : log_(std::move(stderr_log)) {
    // No accessibility bus and no settings daemon on a test's private bus.
    std::vector<std::pair<std::string, std::string>> extra{{"NO_AT_BRIDGE", "1"}, {"GSETTINGS_BACKEND", "memory"}};
    extra.insert(extra.end(), options.env.begin(), options.env.end());
    // Everything the child needs is made before fork: after it, only calls that are safe
    // in a child of a threaded process.
    const std::string binary = options.binary.string();
    std::vector<std::string> env = environment(extra);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    // Both descriptors are close-on-exec, while their dup2 copies on 0, 1 and 2 carry no such
    // flag, so the program keeps only those three and inherits neither original.
    const int err = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (err < 0 || null < 0) throw std::runtime_error("cannot open the program's log: " + log_.string());
    const pid_t parent = getpid();

    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        if (options.open_files) {
            const struct rlimit limit { options.open_files->first, options.open_files->second };
            // Exit status 126 tells a refused limit apart from a failed exec, which exits 127.
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        }
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    ::close(err);
    ::close(null);
    // Checked only after the parent has closed its copies of the log and /dev/null, so a failed
    // fork still releases both.
    if (pid_ < 0) throw std::runtime_error(std::string("cannot start the program: ") + std::strerror(errno));
    // Both sides set the group, so that stop() reaches it however early it comes.
    setpgid(pid_, pid_);
}

Program::~Program() { stop(); }

void Program::stop() {
    if (pid_ <= 0) return;
    // The negative pid signals the whole group: the program and any helper that joined it.
    kill(-pid_, SIGTERM);
    if (!reaped(pid_, std::chrono::seconds(5))) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // WebKit's helpers that outlive the program go too.
    kill(-pid_, SIGKILL);
    pid_ = -1;
}

std::string Program::errors() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Config signed_in(const FakeService& svc) {
    Config config;
    config.api_url = svc.url();
    config.access_token = "acc";
    config.refresh_token = "ref";
    return config;
}

void write_config(const Config& config) {
    if (auto saved = config::save(config); !saved)
        throw std::runtime_error("cannot write the configuration: " + saved.error());
}

void serve_at_rest(FakeService& svc, std::chrono::milliseconds feed_hold) {
    svc.on("GET", "/notifications/wait", Reply{.body = R"({"events":[],"next":null})", .delay = feed_hold});
    svc.on("POST", "/state/media", Reply{.status = 204, .content_type = ""});
    svc.on("POST", "/device/ping", Reply{.status = 204, .content_type = ""});
    svc.on("GET", "/transfers/devices", Reply{.body = R"({"devices":[]})"});
}

}  // namespace corvane::test
