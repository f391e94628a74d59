// Receiving and sending big files over loopback against the fake service, beside curl
// moving the same bytes from and to the same service in the same run:
//   - a 1 GiB download (goal: at least 0.9 times curl's rate),
//   - a 200 MiB upload in parts (goal: at least 0.8 times curl's upload of the file),
// and the growth of this process's resident memory during each (goal: under 16 MiB).
//
// The service runs in a child process, so its buffers do not count as ours. Each side
// runs twice, alternating, and the better run counts. CORVANE_BENCH_MIB_DOWN and
// CORVANE_BENCH_MIB_UP change the sizes.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "receive/download.hpp"
#include "send/jobs.hpp"
#include "send/upload.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"

using namespace corvane;
namespace sfs = std::filesystem;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

// Resets the peak resident size, so VmHWM tells the peak of what follows.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::uint64_t env_mib(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v ? std::strtoull(v, nullptr, 10) : fallback;
}

// Serves the source file with Range, and takes uploads, until the parent goes.
[[noreturn]] void serve(const sfs::path& source, int port_fd) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    test::FakeService svc;
    svc.on("GET", "/api/transfers/big/file", [source](const test::Recorded& r) { return test::ranged(source, r); });
    svc.on("POST", "/api/transfers/uploads", test::Reply{.body = R"({"upload":"u","part_size":33554432})"});
    svc.on("PUT", "/api/transfers/uploads/u", test::Reply{});
    svc.on("PUT", "/curl-upload", test::Reply{});
    const std::string port = std::to_string(svc.port()) + "\n";
    if (write(port_fd, port.data(), port.size()) != static_cast<ssize_t>(port.size())) _exit(1);
    for (;;) pause();
}

// Runs curl; the seconds it took, or a negative number when it failed.
double curl(const std::vector<std::string>& args) {
    std::string cmd = "curl -sS --fail";
    for (const auto& a : args) cmd += " '" + a + "'";
    const double start = now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return now() - start;
}

void write_source(const sfs::path& path, std::uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (std::uint64_t done = 0; done < bytes; done += block.size()) {
        block[0] = static_cast<char>(done >> 20);
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), bytes - done)));
    }
}

struct Figures {
    double seconds = 1e9;
    long rss_growth_kib = 0;
};

}  // namespace

int main() {
    const std::uint64_t down_bytes = env_mib("CORVANE_BENCH_MIB_DOWN", 1024) << 20;
    const std::uint64_t up_bytes = env_mib("CORVANE_BENCH_MIB_UP", 200) << 20;
    test::TempHome home;
    const sfs::path source = home.root() / "source.bin";
    const sfs::path upload = home.root() / "upload.bin";
    write_source(source, down_bytes);
    write_source(upload, up_bytes);

    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        serve(source, fds[1]);
    }
    close(fds[1]);
    char buf[32] = {};
    if (read(fds[0], buf, sizeof buf - 1) <= 0) return 1;
    const std::string base = "http://127.0.0.1:" + std::string(buf, std::strcspn(buf, "\n"));

    Config config;
    config.api_url = base + "/api";
    config.access_token = "bench";
    config.save_dir = (home.root() / "ours").string();
    auto state = std::make_shared<AppState>(config);
    const sfs::path curl_out = home.root() / "curl.bin";

    // Warm the client, the runtime and the page cache before measuring.
    (void)curl({"-o", "/dev/null", base + "/api/transfers/big/file"});

    Figures ours_down, curl_down, ours_up, curl_up;
    for (int round = 0; round < 2; ++round) {
        const double c = curl({"-o", curl_out.string(), base + "/api/transfers/big/file"});
        if (c > 0) curl_down.seconds = std::min(curl_down.seconds, c);
        sfs::remove(curl_out);

        const long before = status_kib("VmRSS:");
        reset_peak();
        const double start = now();
        nlohmann::json item = {{"id", "bench-" + std::to_string(round)},
                               {"kind", "file"},
                               {"file", {{"name", "big.bin"}, {"size", down_bytes}}},
                               {"transfer", "big"}};
        send::Received prepared{.id = item["id"], .kind = "file", .from = "bench"};
        runtime::block_on(receive::download(state, prepared, item));
        const double took = now() - start;
        const long growth = status_kib("VmHWM:") - before;
        auto saved = home.root() / "ours" / "big.bin";
        if (!sfs::exists(saved) || sfs::file_size(saved) != down_bytes) {
            std::fprintf(stderr, "the download failed\n");
            return 1;
        }
        sfs::remove(saved);
        if (took < ours_down.seconds) ours_down = {took, growth};
    }
    for (int round = 0; round < 2; ++round) {
        const double c = curl({"-T", upload.string(), "-o", "/dev/null", base + "/curl-upload"});
        if (c > 0) curl_up.seconds = std::min(curl_up.seconds, c);

        const long before = status_kib("VmRSS:");
        reset_peak();
        const double start = now();
        const auto job = send::job_start(*state, "up", "bench", 0);
        auto sent = runtime::block_on(send::send_file(*state, upload, "dev", job));
        const double took = now() - start;
        const long growth = status_kib("VmHWM:") - before;
        if (!sent) {
            std::fprintf(stderr, "the upload failed: %s\n", sent.error().c_str());
            return 1;
        }
        if (took < ours_up.seconds) ours_up = {took, growth};
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

    auto rate = [](std::uint64_t bytes, double s) { return static_cast<double>(bytes) / s / 1048576.0; };
    const double down_ratio = rate(down_bytes, ours_down.seconds) / rate(down_bytes, curl_down.seconds);
    const double up_ratio = rate(up_bytes, ours_up.seconds) / rate(up_bytes, curl_up.seconds);
    std::printf(
        "file_transfers: download %llu MiB: %.0f MiB/s (curl %.0f MiB/s), ratio %.2f (goal >= 0.90), "
        "resident memory +%.1f MiB (goal < 16)\n",
        static_cast<unsigned long long>(down_bytes >> 20), rate(down_bytes, ours_down.seconds),
        rate(down_bytes, curl_down.seconds), down_ratio, ours_down.rss_growth_kib / 1024.0);
    std::printf(
        "file_transfers: upload %llu MiB in parts: %.0f MiB/s (curl %.0f MiB/s), ratio %.2f (goal >= 0.80), "
        "resident memory +%.1f MiB (goal < 16)\n",
        static_cast<unsigned long long>(up_bytes >> 20), rate(up_bytes, ours_up.seconds),
        rate(up_bytes, curl_up.seconds), up_ratio, ours_up.rss_growth_kib / 1024.0);
    return 0;
}
