#pragma once

#include <cstdint>

namespace dorvek {

inline constexpr std::uint16_t BRIDGE_PORT = 9095;

/// Whether an agent already answers on the loopback port: true exactly when GET /status
/// answers 200 within 1.5 s. Never fails and logs nothing.
bool is_agent_already_running(std::uint16_t port = BRIDGE_PORT) noexcept;

}  // namespace dorvek
