#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bridge/local_http_bridge_handler.h"
#include "bridge/request_reader.h"

namespace dorvek {

struct ServerTimeouts {
    /// A client that sends nothing for this long is cut off.
    std::chrono::milliseconds read_idle{10000};
    /// Upper bound for writing one answer.
    std::chrono::milliseconds write{60000};
};

/// The loopback listener: binds one IPv4 address and port with SO_REUSEADDR and serves
/// one connection at a time, one request per connection, each run to its end before the
/// next connection is accepted.
class ReusableTCPServer {
public:
    /// Routes may take the request's body (it can be large) once they have read it.
    using Handler = std::function<RoutedAnswer(BridgeRequest&)>;

    /// Binds and listens; throws boost::system::system_error when that fails.
    ReusableTCPServer(const std::string& address, std::uint16_t port, Handler handler, RequestLimits limits = {},
                      ServerTimeouts timeouts = {});
    ~ReusableTCPServer();
    ReusableTCPServer(const ReusableTCPServer&) = delete;
    ReusableTCPServer& operator=(const ReusableTCPServer&) = delete;

    /// Serves on the calling thread until the process ends (or stop() is called); throws
    /// when serving fails.
    void serve_forever();

    /// Ends serve_forever from another thread after the connection under way (tests only;
    /// the agent never stops its server).
    void stop();

    std::uint16_t port() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace dorvek
