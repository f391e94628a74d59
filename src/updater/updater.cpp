/*
 * Runs the self-update pass. The pass fetches the manifest, keeps a release newer than the running
 * version, downloads it into a staged file beside the executable, and verifies its minisign
 * signature and installs it on a blocking thread. It then asks Settings::restart to replace the
 * process. check stops overlapping passes through Updates::busy and reports each stage with
 * Updates::set, and run repeats check on a timer. exec_restart builds the Restart that calls execv
 * while holding the configuration lock.
 */
#include "updater/updater.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "platform/net/http.hpp"
#include "updater/install.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

namespace corvane::updater {
namespace {

std::string user_agent(const Settings& settings) {
    return fmt::format("{}/{}", endpoints::package_name, settings.current_version);
}

// The release to install, or nothing when the running version is the newest.
Result<std::optional<Release>> newer_release(const net::Outcome& out, const Settings& settings,
                                             const Version& current) {
    // No response at all: the transport failure's message becomes the error.
    if (!out) return error(out.failure().message);
    const auto& reply = out.response();
    // 204 means nothing to install, handled like an equal or older release.
    if (reply.status == 204) return std::optional<Release>{};
    if (!reply.ok()) {
        return error(fmt::format("Update manifest request failed with status: {}", reply.status));
    }
    auto release = read_manifest(reply.body, settings.platform);
    if (!release) return error(release.error());
    // An equal version is not reinstalled, and an older one named by the manifest is ignored.
    if (compare(release->parsed, current) <= 0) return std::optional<Release>{};
    return std::optional<Release>{std::move(*release)};
}

net::Request manifest_request(const Settings& settings) {
    net::Request request;
    request.url = settings.manifest_url;
    request.headers = {{"Accept", "application/json"}};
    request.user_agent = user_agent(settings);
    // The manifest body is capped at 1 MiB.
    request.max_body = 1024 * 1024;
    return request;
}

// Downloads the release next to `executable`, checks its signature and puts it in place.
runtime::Task<Status> download_and_install(const Settings& settings, const minisign::PublicKey& key,
                                           const Release& release, const std::filesystem::path& executable) {
    // Parsed before any transfer, so a malformed signature costs no download.
    auto signature = minisign::parse_signature(release.signature);
    if (!signature) co_return error(signature.error());
    // The Settings hook, when set, replaces the access(2) check.
    bool writable = settings.folder_writable ? settings.folder_writable(executable.parent_path())
                                             : folder_writable(executable.parent_path());
    if (!writable) {
        // Installed where this user cannot write: the package manager updates it.
        co_return error(fmt::format("{} is not writable", executable.parent_path().string()));
    }
    auto created = Staged::create(executable);
    if (!created) co_return error(created.error());
    // Shared so that the install lambda's copy keeps the staged file alive while it runs on the
    // blocking thread; on_body only borrows a raw pointer.
    auto staged = std::make_shared<Staged>(std::move(*created));

    long status = 0;
    net::Request request;
    request.url = release.url;
    request.headers = {{"Accept", "application/octet-stream"}};
    request.user_agent = user_agent(settings);
    // Records the status so that on_body can tell whether chunks belong to a successful reply.
    request.on_head = [&status](long s, const net::Headers&) -> Status {
        status = s;
        return {};
    };
    // The callbacks run only while this frame awaits the fetch: they borrow what it owns.
    request.on_body = [&status, file = staged.get(), cap = settings.max_size](std::string_view chunk) -> Status {
        // Bodies of failed replies are drained unwritten; the status check after the fetch then
        // reports the failure.
        if (!net::success_status(status)) return {};  // an error page is not kept
        // Checked before writing, so the file never grows past cap: with the default 256 MiB, a
        // chunk that would go one byte over fails the fetch.
        if (file->size() + chunk.size() > cap) return error("the update is larger than allowed");
        return file->write(chunk);
    };
    auto out = co_await net::fetch(std::move(request));
    if (!out) co_return error(out.failure().message);
    if (!out.response().ok()) {
        co_return error(fmt::format("Download request failed with status: {}", out.response().status));
    }

    // The signed trusted comment must be package name, release version and platform joined by
    // spaces, so a signature for another version or platform fails verify_file.
    auto comment = fmt::format("{} {} {}", endpoints::package_name, release.version, settings.platform);
    // Verification and install run together off the coroutine; install is reached only when
    // verify_file succeeded.
    auto install = [staged, key, sig = std::move(*signature), comment]() -> Status {
        if (auto verified = minisign::verify_file(key, sig, staged->path(), comment); !verified) return verified;
        return staged->install();
    };
    auto installed = co_await runtime::blocking(install);
    co_return installed;
}

enum class End { failed, up_to_date, restarting };

// The pass after "checking".
runtime::Task<End> pass(const Settings& settings, Updates& updates) {
    auto key = minisign::parse_public_key(settings.public_key);
    auto current = parse_version(settings.current_version);
    // A non-empty settings.executable is used instead of the running program's path.
    auto executable = settings.executable.empty() ? running_executable() : Result(settings.executable);
    // An unreadable key, an unparsable current version or an unknown executable path fails the
    // pass before any network use.
    if (!key || !current || !executable) co_return End::failed;

    auto request = manifest_request(settings);
    auto reply = co_await net::fetch(std::move(request));
    auto found = newer_release(reply, settings, *current);
    if (!found) co_return End::failed;
    if (!*found) {
        updates.set("up_to_date", std::nullopt);
        co_return End::up_to_date;
    }
    const Release& release = **found;
    updates.set("downloading", release.version);
    auto installed = co_await download_and_install(settings, *key, release, *executable);
    if (!installed) co_return End::failed;
    updates.set("restarting", release.version);
    // An empty hook or a restart that returns an error both end the pass as failed, which check
    // reports as "error".
    if (!settings.restart || !settings.restart(*executable)) co_return End::failed;
    co_return End::restarting;
}

}  // namespace

Restart exec_restart(std::shared_ptr<AppState> state, std::function<void()> stop_ring) {
    return [state = std::move(state), stop_ring = std::move(stop_ring)](const std::filesystem::path& exe) -> Status {
        if (stop_ring) stop_ring();
        std::string path = exe.string();
        // The new process gets only its own path as argv[0] and no other arguments.
        char* argv[] = {path.data(), nullptr};
        // Flushes every C stdio stream, since buffered output would be lost when execv replaces
        // the image.
        std::fflush(nullptr);
        // The config lock is held across the exec so that no change comes in after the
        // last save, and the saves handed over so far are written first.
        int failure = state->config.with([&](const Config&) {
            state->config_saves.flush();
            ::execv(path.c_str(), argv);
            // Reached only when execv failed; errno is read at once, before anything else can
            // change it.
            return errno;
        });
        return error(std::system_category().message(failure));
    };
}

runtime::Task<void> check(std::shared_ptr<const Settings> settings, std::shared_ptr<Updates> updates) {
    // exchange returns the previous value, so a second check during a pass sees true and leaves
    // the state untouched.
    if (updates->busy.exchange(true)) co_return;
    updates->set("checking", std::nullopt);
    auto end = End::failed;
    try {
        // Anything pass throws leaves end at failed.
        end = co_await pass(*settings, *updates);
    } catch (...) {
        // Any failure, a cancelled pass included, ends as "error"; its text is not kept.
    }
    if (end == End::restarting) co_return;  // the process is being replaced: busy stays set
    // up_to_date already set its own state inside pass.
    if (end == End::failed) updates->set("error", std::nullopt);
    updates->busy.store(false);
}

runtime::Task<void> run(std::shared_ptr<const Settings> settings, std::shared_ptr<Updates> updates, CheckTimes times) {
    // The pause counts from the end of each check, since check is awaited before sleeping.
    co_await runtime::sleep(times.first);
    for (;;) {
        co_await check(settings, updates);
        co_await runtime::sleep(times.between);
    }
}

}  // namespace corvane::updater
