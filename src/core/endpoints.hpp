#pragma once
// The product's fixed addresses and every path of the Corvane service, in one place.
// A service address is `api_url` without its trailing "/" characters followed by a path.
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "version.hpp"

namespace corvane::endpoints {

// The product.
inline constexpr std::string_view product_name = "Corvane Desktop";
inline constexpr std::string_view package_name = "corvane-desktop";
inline constexpr std::string_view version = CORVANE_VERSION;
// The product web site, named in the lyrics requests' user agent.
inline constexpr std::string_view web_site = "https://corvane.space";

// The default base of every service request (the `api_url` setting overrides it).
inline constexpr std::string_view default_api = "https://corvane.space/api";

// The self-update manifest: on the service's host, it does not follow `api_url`.
inline constexpr std::string_view update_manifest = "https://corvane.space/updates/desktop.json";
inline constexpr std::string_view update_platform = "linux-x86_64";
// The base64 text of the minisign public-key file that every update must be signed with.
inline constexpr std::string_view update_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTdCMEQ4RjhFODU3MUJEMQpSV1RSRzFmbytOaXds"
    "eGtsNWdpNWV3MUVxY2dxYXZhMWdqZVRNS0dJajZYbVBQVkdGbHRKd1Q1SQo=";

// Account.
inline constexpr std::string_view sign_in_page = "/auth/discord/start";
inline constexpr std::string_view device_refresh = "/device/refresh";
inline constexpr std::string_view device_ping = "/device/ping";
// The loopback address the service sends the browser back to after sign-in.
inline constexpr std::string_view sign_in_callback_path = "/cb";

// Media.
inline constexpr std::string_view state_media = "/state/media";

// Feed.
inline constexpr std::string_view notifications_wait = "/notifications/wait";

// Transfers. Ids and offsets in the holes are given already percent-encoded where needed.
inline constexpr std::string_view transfers = "/transfers";
inline constexpr std::string_view transfers_devices = "/transfers/devices";
inline constexpr std::string_view transfers_uploads = "/transfers/uploads";
inline std::string transfers_to(std::string_view encoded_device) {
    return fmt::format("/transfers?to={}", encoded_device);
}
inline std::string transfers_upload_part(std::string_view encoded_upload, std::uint64_t offset) {
    return fmt::format("/transfers/uploads/{}?offset={}", encoded_upload, offset);
}
inline std::string transfer_file(std::string_view encoded_id) { return fmt::format("/transfers/{}/file", encoded_id); }

// Automations.
inline constexpr std::string_view automations_capabilities = "/automations/device/capabilities";
inline constexpr std::string_view automations_subscriptions = "/automations/device/subscriptions";
inline constexpr std::string_view automations_actions = "/automations/device/actions";
inline constexpr std::string_view automations_event = "/automations/device/event";
inline constexpr std::string_view automations_result = "/automations/device/result";

// `api_url` with every trailing "/" removed (nothing else is trimmed).
inline std::string_view base(std::string_view api_url) {
    while (!api_url.empty() && api_url.back() == '/') api_url.remove_suffix(1);
    return api_url;
}

// The address of `path` on the service at `api_url`.
inline std::string url(std::string_view api_url, std::string_view path) {
    std::string out(base(api_url));
    out += path;
    return out;
}

}  // namespace corvane::endpoints
