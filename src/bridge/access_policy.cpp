/*
 * Decides whether a request's Host header names this bridge, and classifies each request as coming
 * from a local program, an allowed page or a foreign page. source_of looks for browser headers and
 * derives the page's origin with origin_of, from Origin or else from Referer. origin_allowed then
 * compares that origin with the maker's origin and with loopback origins. All comparisons run on
 * ASCII-lowercased text.
 */
#include "bridge/access_policy.h"

#include <algorithm>
#include <array>

namespace dorvek {
namespace {

std::string to_lower_ascii(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(),
                           [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return lower;
}

bool is_port_text(std::string_view text) {
    return !text.empty() && text.size() <= 5 && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// A maker address that origin_of rejects leaves maker_origin_ empty, and origin_allowed never
// matches an empty maker origin.
BridgeAccessPolicy::BridgeAccessPolicy(std::string maker_origin, std::uint16_t port)
    : maker_origin_(origin_of(maker_origin).value_or("")), port_text_(std::to_string(port)) {}

bool BridgeAccessPolicy::host_allowed(const BridgeRequest& request) const {
    const auto host = request.header("Host");
    if (!host) return true;
    const std::string value = to_lower_ascii(*host);
    return value == "127.0.0.1:" + port_text_ || value == "localhost:" + port_text_;
}

BridgeAccessPolicy::Source BridgeAccessPolicy::source_of(const BridgeRequest& request) const {
    const auto origin = request.header("Origin");
    const auto fetch_site = request.header("Sec-Fetch-Site");
    const auto referer = request.header("Referer");
    const bool from_page =
        origin.has_value() || referer.has_value() || (fetch_site.has_value() && to_lower_ascii(*fetch_site) != "none");
    if (!from_page) return Source::local_program;

    // A browser names the page by Origin; plain GETs carry only the Referer.
    std::optional<std::string> page_origin;
    if (origin) {
        page_origin = origin_of(*origin);
    } else if (referer) {
        page_origin = origin_of(*referer);
    }
    // An Origin that origin_of rejects, such as the text null, gives foreign_page, and the Referer
    // is not tried in that case.
    return page_origin && origin_allowed(*page_origin) ? Source::allowed_page : Source::foreign_page;
}

bool BridgeAccessPolicy::is_sensitive_path(std::string_view target) {
    static constexpr std::array<std::string_view, 8> SENSITIVE{"/certificates", "/certs", "/sign", "/load_pdf",
                                                               "/load_pdf/",    "/pdf",   "/stop", "/shutdown"};
    // The whole target must match exactly. A target with a query, such as /sign?x=1, is not
    // listed, and /load_pdf/ is the only trailing-slash form.
    return std::ranges::find(SENSITIVE, target) != SENSITIVE.end();
}

std::optional<std::string> BridgeAccessPolicy::origin_of(std::string_view address) {
    const std::string lower = to_lower_ascii(address);
    std::string_view rest = lower;
    std::string scheme;
    for (const std::string_view candidate : {"http://", "https://"}) {
        if (rest.starts_with(candidate)) {
            scheme = std::string(candidate);
            rest.remove_prefix(candidate.size());
        }
    }
    if (scheme.empty()) return std::nullopt;
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User information in an origin is a disguise, never something a browser sends.
    if (authority.empty() || authority.find('@') != std::string_view::npos ||
        authority.find_first_of(" \t\\") != std::string_view::npos) {
        return std::nullopt;
    }
    // A port must be one to five digits. An authority containing ], as an IPv6 literal does, skips
    // this check.
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos &&
                                                 authority.find(']') == std::string_view::npos &&
                                                 !is_port_text(authority.substr(colon + 1))) {
        return std::nullopt;
    }
    return scheme + std::string(authority);
}

bool BridgeAccessPolicy::origin_allowed(std::string_view origin) const {
    if (!maker_origin_.empty() && origin == maker_origin_) return true;
    for (const std::string_view local :
         {"http://localhost", "https://localhost", "http://127.0.0.1", "https://127.0.0.1"}) {
        if (!origin.starts_with(local)) continue;
        const std::string_view rest = origin.substr(local.size());
        if (rest.empty() || (rest.front() == ':' && is_port_text(rest.substr(1)))) return true;
    }
    return false;
}

}  // namespace dorvek
