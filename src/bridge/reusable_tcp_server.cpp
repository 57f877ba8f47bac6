#include "bridge/reusable_tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <thread>

#include "bridge/http_wire.h"

namespace dorvek {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

/// The server's own line per answered request, on standard error, not in the agent's log.
void log_request_line(const std::string& client, const BridgeRequest* request, unsigned status) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[32];
    std::strftime(when, sizeof when, "%d/%m/%Y %H:%M:%S", &local);
    const std::string line =
        request != nullptr ? request->method + " " + request->target.substr(0, 512) + " " + request->version : "-";
    std::fprintf(stderr, "%s - - [%s] \"%s\" %u -\n", client.c_str(), when, line.c_str(), status);
}

/// Waits until the socket is ready for `events` or `deadline` passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd watch{fd, events, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

/// One connection, served to its end on the calling thread: read one request (each wait
/// for data bounded by the idle time-out), answer it, close. The socket's own calls are
/// used directly: a blocking exchange needs no reactor, and this is the hot path of the
/// status probe.
/// An accepted connection's descriptor, closed when the connection is done with.
class AcceptedSocket {
public:
    explicit AcceptedSocket(int fd) : fd_(fd) {}
    ~AcceptedSocket() { ::close(fd_); }
    AcceptedSocket(const AcceptedSocket&) = delete;
    AcceptedSocket& operator=(const AcceptedSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

class Connection {
public:
    Connection(const AcceptedSocket& socket, std::string client, const ReusableTCPServer::Handler& handler,
               RequestLimits limits, ServerTimeouts timeouts)
        : fd_(socket.fd()), client_(std::move(client)), handler_(handler), reader_(limits), timeouts_(timeouts) {}

    void serve() {
        RequestReader::State state = RequestReader::State::need_more;
        while (state == RequestReader::State::need_more) {
            const ssize_t received = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
            if (received > 0) {
                state = reader_.feed({buffer_.data(), static_cast<std::size_t>(received)});
            } else if (received == 0) {
                state = reader_.end_of_input();
            } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                // Cut off a client that sends nothing for the idle time-out, without an answer.
                if (!wait_ready(fd_, POLLIN, Clock::now() + timeouts_.read_idle)) return;
            } else {
                return;
            }
        }
        if (state == RequestReader::State::failed) {
            const auto& failure = reader_.failure_answer();
            if (!failure) return;  // the client left before finishing its request
            log_request_line(client_, nullptr, failure->status);
            if (send_all(format_answer(*failure, std::chrono::system_clock::now()))) {
                ::shutdown(fd_, SHUT_WR);
                drain_unread_input();
            }
            return;
        }
        BridgeRequest request = reader_.take_request();
        RoutedAnswer routed = handler_(request);
        log_request_line(client_, &request, routed.answer.status);
        // The answer has no length: its end is the end of the connection, closed on return.
        // A small answer goes out in one piece; a large body is sent as it stands rather than
        // copied behind the head.
        std::string head = format_answer_head(routed.answer, std::chrono::system_clock::now());
        bool sent = false;
        if (routed.answer.body.size() <= 64 * 1024) {
            head += routed.answer.body;
            sent = send_all(head);
        } else {
            sent = send_all(head) && send_all(routed.answer.body);
        }
        if (sent && routed.after_sent) routed.after_sent();
    }

private:
    bool send_all(const std::string& wire) {
        const auto deadline = Clock::now() + timeouts_.write;
        std::size_t sent = 0;
        while (sent < wire.size()) {
            const ssize_t n = ::send(fd_, wire.data() + sent, wire.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (!wait_ready(fd_, POLLOUT, deadline)) return false;
            } else {
                return false;
            }
        }
        return true;
    }

    /// After an error answer the request may still have unread bytes; closing over them
    /// would reset the connection and could destroy the answer before the client reads
    /// it. So the rest is read and dropped for a short while first.
    void drain_unread_input() {
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        for (int reads = 0; reads < 4096 && wait_ready(fd_, POLLIN, deadline); ++reads) {
            if (::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT) <= 0) return;
        }
    }

    int fd_;
    std::string client_;
    const ReusableTCPServer::Handler& handler_;
    RequestReader reader_;
    ServerTimeouts timeouts_;
    std::array<char, 64 * 1024> buffer_;  // not cleared: only received bytes are read
};

}  // namespace

struct ReusableTCPServer::State {
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    Handler handler;
    RequestLimits limits;
    ServerTimeouts timeouts;
    std::atomic<bool> stopped{false};
};

ReusableTCPServer::ReusableTCPServer(const std::string& address, std::uint16_t port, Handler handler,
                                     RequestLimits limits, ServerTimeouts timeouts)
    : state_(std::make_unique<State>()) {
    state_->handler = std::move(handler);
    state_->limits = limits;
    state_->timeouts = timeouts;
    const tcp::endpoint endpoint(asio::ip::make_address_v4(address), port);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen(asio::socket_base::max_listen_connections);
}

ReusableTCPServer::~ReusableTCPServer() = default;

void ReusableTCPServer::serve_forever() {
    // Accepted sockets stay out of Asio's reactor: each connection is served with blocking
    // calls on this thread, and registering it with epoll would only cost two calls more.
    const int listener = state_->acceptor.native_handle();
    while (!state_->stopped) {
        sockaddr_in peer{};
        socklen_t peer_length = sizeof peer;
        const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
        if (state_->stopped) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (fd < 0) {
            // Out of descriptors, or a connection reset before it was taken: keep serving.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } else if (errno != ECONNABORTED && errno != EINTR && errno != EPROTO) {
                throw boost::system::system_error(errno, boost::system::system_category(), "accept");
            }
            continue;
        }
        const AcceptedSocket socket(fd);
        char client[INET_ADDRSTRLEN] = "-";
        ::inet_ntop(AF_INET, &peer.sin_addr, client, sizeof client);
        Connection(socket, client, state_->handler, state_->limits, state_->timeouts).serve();
    }
}

void ReusableTCPServer::stop() {
    state_->stopped = true;
    // Wakes the accept that blocks in serve_forever.
    ::shutdown(state_->acceptor.native_handle(), SHUT_RDWR);
}

std::uint16_t ReusableTCPServer::port() const {
    return state_->acceptor.local_endpoint().port();
}

}  // namespace dorvek
