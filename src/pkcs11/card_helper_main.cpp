// dorvek-card-helper: runs Cryptoki calls for the agent in a process of its own, so a
// module that crashes ends this process and not the agent. Requests arrive on descriptor 3,
// one framed message each (4-byte big-endian length, then the bytes); each answer leaves the
// same way. The helper ends when the descriptor closes or no request came for a while; it
// ends with exit code 0 only then, never in the middle of a request.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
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

/// Reads exactly `size` bytes; false at the end of the stream or on a failure.
bool read_exactly(char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t received = ::read(CARD_HELPER_CHANNEL_FD, into, size);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) return false;
        into += received;
        size -= static_cast<std::size_t>(received);
    }
    return true;
}

bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(CARD_HELPER_CHANNEL_FD, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int idle_limit = idle_limit_ms(argc, argv);
    // The agent may have gone; a write to its closed end must fail, not end us by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const InProcessCardOperations operations;
    for (;;) {
        std::array<unsigned char, 4> header{};
        if (wait_for_request(idle_limit) == Wait::ended) return 0;
        // The end of the stream before a request: the agent closed its end.
        if (!read_exactly(reinterpret_cast<char*>(header.data()), header.size())) return 0;
        const std::size_t length = std::size_t{header[0]} << 24 | std::size_t{header[1]} << 16 |
                                   std::size_t{header[2]} << 8 | std::size_t{header[3]};
        if (length > MAX_CARD_REQUEST_BYTES) return 2;
        std::string bytes(length, '\0');
        if (!read_exactly(bytes.data(), bytes.size())) {
            SecretText::wipe_string(bytes);
            return 2;
        }
        SecretText pin;
        CardRequest request;
        try {
            request = decode_card_request(bytes, pin);
        } catch (const std::exception&) {
            SecretText::wipe_string(bytes);
            return 2;
        }
        if (!write_all(framed(answer_card_request(operations, request, pin)))) return 3;
    }
}
