/*
 * Detects a running agent by asking the bridge's /status route on loopback.
 */
#include "agent/single_instance.h"

#include <string>

#include "common/http_client.h"

namespace dorvek {

bool is_agent_already_running(std::uint16_t port) noexcept {
    try {
        HttpGetOptions options;
        options.user_agent = "Dorvek-Check";
        options.timeout = std::chrono::milliseconds(1500);
        options.max_body_bytes = 1024 * 1024;
        // Any other status counts as no agent running. So do a timeout and a connection failure,
        // which the catch below turns into false.
        return http_get("http://127.0.0.1:" + std::to_string(port) + "/status", options).status == 200;
    } catch (...) {
        return false;
    }
}

}  // namespace dorvek
