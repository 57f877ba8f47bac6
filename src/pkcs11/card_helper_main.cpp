// dorvek-card-helper: runs one Cryptoki call for the agent in a process of its own, so a
// module that crashes ends this process and not the agent. The request arrives on
// descriptor 3 (read to its end), the answer leaves on the same descriptor.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "pkcs11/card_helper_exchange.h"

namespace {

using namespace dorvek;
using namespace dorvek::pkcs11;

bool read_request(std::string& bytes) {
    char buffer[4096];
    for (;;) {
        const ssize_t received = ::read(CARD_HELPER_CHANNEL_FD, buffer, sizeof buffer);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0) return false;
        if (received == 0) return true;
        if (bytes.size() + static_cast<std::size_t>(received) > MAX_CARD_REQUEST_BYTES) return false;
        bytes.append(buffer, static_cast<std::size_t>(received));
    }
}

bool write_answer(std::string_view answer) {
    while (!answer.empty()) {
        const ssize_t written = ::write(CARD_HELPER_CHANNEL_FD, answer.data(), answer.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        answer.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

int main() {
    // The agent may have gone; a write to its closed end must fail, not kill silently.
    std::signal(SIGPIPE, SIG_IGN);
    std::string bytes;
    SecretText pin;
    CardRequest request;
    try {
        if (!read_request(bytes)) {
            SecretText::wipe_string(bytes);
            return 2;
        }
        request = decode_card_request(bytes, pin);
    } catch (const std::exception&) {
        SecretText::wipe_string(bytes);
        return 2;
    }
    const InProcessCardOperations operations;
    const std::string answer = answer_card_request(operations, request, pin);
    return write_answer(answer) ? 0 : 3;
}
