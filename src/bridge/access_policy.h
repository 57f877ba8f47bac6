#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_request.h"

namespace dorvek {

/// Who may use the bridge. Any web page the user visits can reach 127.0.0.1, so requests
/// that come from a page are held to an origin list, and the Host header is checked
/// against DNS rebinding. Local programs (no Origin, no Sec-Fetch-Site, no Referer) are
/// served as they are.
class BridgeAccessPolicy {
public:
    enum class Source {
        local_program,  ///< no sign of a web page
        allowed_page,   ///< a page of an allowed origin
        foreign_page,   ///< any other page, or a page whose origin cannot be told
    };

    /// `maker_origin`: scheme and host (and port) of the maker's web site.
    BridgeAccessPolicy(std::string maker_origin, std::uint16_t port);

    /// False when a Host header is present and names anything but this bridge.
    bool host_allowed(const BridgeRequest& request) const;

    Source source_of(const BridgeRequest& request) const;

    /// Routes that read certificates, take documents, sign or stop the agent.
    static bool is_sensitive_path(std::string_view target);

    /// The origin ("scheme://host[:port]", lower case) of an http(s) address, or nothing.
    static std::optional<std::string> origin_of(std::string_view address);

private:
    bool origin_allowed(std::string_view origin) const;

    std::string maker_origin_;
    std::string port_text_;
};

}  // namespace dorvek
