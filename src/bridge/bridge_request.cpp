/*
 * Looks up request headers by name, ignoring ASCII letter case.
 */
#include "bridge/bridge_request.h"

#include <algorithm>

namespace dorvek {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

// Scans the headers in order and returns the first match, so later values of a repeated header are
// never seen. The view points into the request's own storage.
std::optional<std::string_view> BridgeRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equal_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
}

}  // namespace dorvek
