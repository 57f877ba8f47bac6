#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "common/traced_error.h"

namespace dorvek {

/// Thrown when a download fails: a scheme other than http/https, no connection, a
/// time-out, an error status, or a body over the size limit.
class HttpClientError : public TracedError {
public:
    using TracedError::TracedError;
};

struct HttpGetOptions {
    std::string user_agent;
    /// Applies to connecting and to each wait for data (not to the whole transfer).
    std::chrono::milliseconds timeout{15000};
    std::size_t max_body_bytes = std::size_t{256} * 1024 * 1024;
    /// Sent unchanged as the Cookie header when not empty.
    std::string cookie;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

/// One GET with redirects followed, only over http and https (for every redirect too).
/// Answers the final answer when its status is below 400; anything else throws HttpClientError.
HttpResponse http_get(const std::string& url, const HttpGetOptions& options);

}  // namespace dorvek
