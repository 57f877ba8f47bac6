#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "bridge/bridge_request.h"

namespace dorvek {

inline constexpr std::string_view BRIDGE_SERVER_SOFTWARE = "DorvekBridge/2.9.1";

/// The date in the HTTP date format ("Tue, 15 Dec 2026 04:54:06 GMT"), independent of locale.
std::string http_date(std::chrono::system_clock::time_point when);

/// The answer's status line and headers, up to and including the empty line.
std::string format_answer_head(const BridgeAnswer& answer, std::chrono::system_clock::time_point now);

/// The answer's bytes: an HTTP/1.0 status line, the Server and Date headers, the answer's
/// own headers in order, the empty line and the body. Nothing is added: no Content-Length.
std::string format_answer(const BridgeAnswer& answer, std::chrono::system_clock::time_point now);

/// The server's standard error answer: a small HTML page with its length.
BridgeAnswer standard_error_answer(unsigned status, std::string_view explanation);

/// The standard reason phrase of a status code ("Not Found").
std::string_view reason_phrase(unsigned status);

}  // namespace dorvek
