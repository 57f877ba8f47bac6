#include "bridge/reusable_tcp_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <array>
#include <cstdio>
#include <ctime>

#include "bridge/http_wire.h"

namespace dorvek {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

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

/// One connection: read one request, answer it, close.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, const ReusableTCPServer::Handler& handler, RequestLimits limits,
               ServerTimeouts timeouts, std::function<void()> finished)
        : stream_(std::move(socket)), handler_(handler), reader_(limits), timeouts_(timeouts),
          finished_(std::move(finished)) {
        boost::system::error_code ignored;
        const auto peer = stream_.socket().remote_endpoint(ignored);
        client_ = ignored ? std::string("-") : peer.address().to_string();
    }

    ~Connection() { finished_(); }

    void start() { read_more(); }

private:
    void read_more() {
        stream_.expires_after(timeouts_.read_idle);
        stream_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](boost::system::error_code error, std::size_t length) {
                                    self->on_read(error, length);
                                });
    }

    void on_read(boost::system::error_code error, std::size_t length) {
        RequestReader::State state = RequestReader::State::need_more;
        if (error == asio::error::eof) {
            state = reader_.end_of_input();
        } else if (error) {
            return close();  // read time-out or reset: cut off without an answer
        } else {
            state = reader_.feed({buffer_.data(), length});
        }
        switch (state) {
            case RequestReader::State::need_more: return read_more();
            case RequestReader::State::complete: return answer_request();
            case RequestReader::State::failed:
                if (const auto& failure = reader_.failure_answer()) {
                    log_request_line(client_, nullptr, failure->status);
                    return write_answer(*failure, /*request_consumed=*/false);
                }
                return close();
        }
    }

    void answer_request() {
        const BridgeRequest request = reader_.take_request();
        RoutedAnswer routed = handler_(request);
        log_request_line(client_, &request, routed.answer.status);
        after_sent_ = std::move(routed.after_sent);
        write_answer(routed.answer, /*request_consumed=*/true);
    }

    void write_answer(const BridgeAnswer& answer, bool request_consumed) {
        wire_ = format_answer(answer, std::chrono::system_clock::now());
        stream_.expires_after(timeouts_.write);
        asio::async_write(stream_, asio::buffer(wire_),
                          [self = shared_from_this(), request_consumed](boost::system::error_code error, std::size_t) {
                              if (!error && self->after_sent_) self->after_sent_();
                              self->finish(!error && !request_consumed);
                          });
    }

    void finish(bool drain_unread_input) {
        boost::system::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (!drain_unread_input) return close();
        // Unread request bytes would make the close a reset that can destroy the error
        // answer before the client reads it; take what is left for a short while first.
        stream_.expires_after(std::chrono::seconds(2));
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                                    if (error || ++self->drained_reads_ > 4096) return self->close();
                                    self->drain();
                                });
    }

    void close() {
        boost::system::error_code ignored;
        stream_.socket().close(ignored);
    }

    boost::beast::tcp_stream stream_;
    const ReusableTCPServer::Handler& handler_;
    RequestReader reader_;
    ServerTimeouts timeouts_;
    std::function<void()> finished_;
    std::function<void()> after_sent_;
    std::array<char, 16 * 1024> buffer_{};
    std::string wire_;
    std::string client_;
    unsigned drained_reads_ = 0;
};

}  // namespace

struct ReusableTCPServer::State {
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    Handler handler;
    RequestLimits limits;
    ServerTimeouts timeouts;
    bool stopped = false;

    void accept_next() {
        acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error) {
                if (error == asio::error::operation_aborted) return;
                return accept_next();
            }
            // The next accept starts only when this connection is done with.
            std::make_shared<Connection>(std::move(socket), handler, limits, timeouts, [this] {
                if (!stopped) asio::post(io, [this] { accept_next(); });
            })->start();
        });
    }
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
    state_->accept_next();
    state_->io.run();
}

void ReusableTCPServer::stop() {
    asio::post(state_->io, [state = state_.get()] {
        boost::system::error_code ignored;
        state->stopped = true;
        state->acceptor.close(ignored);
        state->io.stop();
    });
}

std::uint16_t ReusableTCPServer::port() const { return state_->acceptor.local_endpoint().port(); }

}  // namespace dorvek
