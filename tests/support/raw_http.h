#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace dorvek::test {

/// Sends `request` bytes to 127.0.0.1:`port` and reads until the server closes.
/// Answers what arrived ("" when the connection failed); gives up after `limit`.
std::string raw_exchange(std::uint16_t port, std::string_view request,
                         std::chrono::milliseconds limit = std::chrono::seconds(10), std::size_t expected_size = 0);

/// A GET with the given extra header lines (each ending in \r\n).
std::string http_get_raw(std::uint16_t port, std::string_view target, std::string_view extra_headers = {});

/// A POST with a Content-Length and the given extra header lines.
std::string http_post_raw(std::uint16_t port, std::string_view target, std::string_view body,
                          std::string_view extra_headers = {});

/// The status code of a raw answer, or 0.
unsigned status_of(std::string_view answer);

/// The body of a raw answer (after the first empty line).
std::string body_of(std::string_view answer);

/// Whether something accepts connections on 127.0.0.1:`port`.
bool port_accepts(std::uint16_t port);

}  // namespace dorvek::test
