#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvek {

/// One parsed HTTP request, as the routes see it: no sockets, no parser state.
struct BridgeRequest {
    std::string method;  ///< as sent, letter case kept
    std::string target;  ///< the request target exactly as sent, query included
    std::string version = "HTTP/1.1";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    /// The first header of that name, matched without regard to letter case.
    std::optional<std::string_view> header(std::string_view name) const;
};

/// One answer of the bridge before it is put on the wire.
struct BridgeAnswer {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

}  // namespace dorvek
