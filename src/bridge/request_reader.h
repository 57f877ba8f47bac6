#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_request.h"

namespace dorvek {

struct RequestLimits {
    std::size_t header_bytes = 64 * 1024;
    std::size_t body_bytes = std::size_t{256} * 1024 * 1024;
};

/// Reads one HTTP request from bytes as they arrive, with no socket of its own.
/// Malformed or oversized requests end in the server's standard error answer.
class RequestReader {
public:
    enum class State { need_more, complete, failed };

    explicit RequestReader(RequestLimits limits = {});
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    /// Takes the next bytes from the client.
    State feed(std::string_view bytes);

    /// The client closed its side: a request still incomplete then fails, without answer.
    State end_of_input();

    /// Once complete: the request.
    BridgeRequest take_request();

    /// Once failed: the standard answer to send, or nothing when the client left early.
    const std::optional<BridgeAnswer>& failure_answer() const { return failure_; }

    /// Whether any byte of a request has arrived.
    bool started() const { return started_; }

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
    std::string unparsed_;
    std::size_t header_limit_ = 0;
    std::size_t header_bytes_ = 0;  ///< header bytes the parser has taken so far
    std::optional<BridgeAnswer> failure_;
    State state_ = State::need_more;
    bool started_ = false;
};

}  // namespace dorvek
