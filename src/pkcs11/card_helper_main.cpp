// dorvek-card-helper: runs Cryptoki calls for the agent in a process of its own, so a
// module that crashes ends this process and not the agent. Requests arrive on descriptor 3,
// one framed message each (4-byte big-endian length, then the bytes); each answer leaves the
// same way. The helper ends when the descriptor closes or no request came for a while; it
// ends with exit code 0 only then, never in the middle of a request.
#include <poll.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <string>

#include "pkcs11/card_helper_exchange.h"
#include "pkcs11/card_helper_process.h"

namespace {

using namespace dorvek;
using namespace dorvek::pkcs11;

/// How long an idle helper waits for the next request before it ends, unless the agent
/// says otherwise (--idle-ms=N).
constexpr int DEFAULT_IDLE_LIMIT_MS = 60 * 1000;

int idle_limit_ms(int argc, char** argv) {
    constexpr std::string_view OPTION = "--idle-ms=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with(OPTION)) continue;
        int value = 0;
        const auto digits = argument.substr(OPTION.size());
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc() && end == digits.data() + digits.size() && value > 0) return value;
    }
    return DEFAULT_IDLE_LIMIT_MS;
}

enum class Wait { request, ended };

Wait wait_for_request(int idle_limit) {
    pollfd channel{CARD_HELPER_CHANNEL_FD, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&channel, 1, idle_limit);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 ? Wait::request : Wait::ended;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int idle_limit = idle_limit_ms(argc, argv);
    // The agent may have gone; a write to its closed end must fail, not end us by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const InProcessCardOperations operations;
    for (;;) {
        if (wait_for_request(idle_limit) == Wait::ended) return 0;
        std::string bytes;
        switch (receive_frame(CARD_HELPER_CHANNEL_FD, MAX_CARD_REQUEST_BYTES, bytes)) {
            case FrameRead::frame: break;
            case FrameRead::ended: {
                // Ended before a request began: the agent closed its end. Within one: broken.
                const bool between_requests = bytes.empty();
                SecretText::wipe_string(bytes);
                return between_requests ? 0 : 2;
            }
            case FrameRead::too_long: return 2;
        }
        SecretText pin;
        CardRequest request;
        try {
            request = decode_card_request(bytes, pin);
        } catch (const std::exception&) {
            SecretText::wipe_string(bytes);
            return 2;
        }
        if (!send_frame(CARD_HELPER_CHANNEL_FD, answer_card_request(operations, request, pin))) return 3;
    }
}
