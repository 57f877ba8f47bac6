/*
 * Talks HTTP to a loopback server by hand. raw_exchange connects, writes the whole request and
 * reads until the server closes, a read fails or the deadline passes. The GET and POST helpers
 * only build the request text, and status_of and body_of split the answer without decoding headers
 * or chunks.
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/large_buffer.h"

namespace dorvek::test {
namespace {

int connect_loopback(std::uint16_t port) {
    // SOCK_CLOEXEC keeps the socket out of any child process the test starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string raw_exchange(std::uint16_t port, std::string_view request, std::chrono::milliseconds limit,
                         std::size_t expected_size) {
    const int fd = connect_loopback(port);
    if (fd < 0) return {};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        // A failed send leaves the rest unsent, and the code goes on to read.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    reserve_large(answer, expected_size);
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
        // One deadline bounds all reads together, and each poll waits only for the time still
        // left.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Zero means the server closed, which is the normal end of an answer.
        if (n <= 0) break;
        answer.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

std::string http_get_raw(std::uint16_t port, std::string_view target, std::string_view extra_headers) {
    std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\n" + std::string(extra_headers) + "\r\n";
    return raw_exchange(port, request);
}

std::string http_post_raw(std::uint16_t port, std::string_view target, std::string_view body,
                          std::string_view extra_headers) {
    std::string request = "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n" + std::string(extra_headers) + "\r\n" + std::string(body);
    return raw_exchange(port, request);
}

unsigned status_of(std::string_view answer) {
    // "HTTP/1.1 404 Not Found" passes the 12-byte check, its first space is at 8, and the three
    // digits after it give 404.
    if (answer.size() < 12 || !answer.starts_with("HTTP/")) return 0;
    const auto space = answer.find(' ');
    return static_cast<unsigned>(std::strtoul(std::string(answer.substr(space + 1, 3)).c_str(), nullptr, 10));
}

std::string body_of(std::string_view answer) {
    const auto end = answer.find("\r\n\r\n");
    // Everything after the first blank line is returned as it stands, so a chunked body keeps its
    // chunk sizes.
    return end == std::string_view::npos ? std::string() : std::string(answer.substr(end + 4));
}

bool port_accepts(std::uint16_t port) {
    // Connects and closes at once, sending nothing.
    const int fd = connect_loopback(port);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace dorvek::test
