/*
 * Parses one HTTP request incrementally with Beast's request_parser. feed appends arriving bytes
 * to a carry-over buffer, hands them to the parser and drops what it consumed. It counts header
 * bytes across calls and turns parser errors into 431, 413 or 400 answers. end_of_input settles a
 * request cut short by a close. Callers feed until the state leaves need_more, then call
 * take_request once.
 */
#include "bridge/request_reader.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "bridge/http_wire.h"
#include "bridge/large_string_body.h"

namespace dorvek {

namespace http = boost::beast::http;

struct RequestReader::Parser {
    http::request_parser<LargeStringBody> parser;
};

RequestReader::RequestReader(RequestLimits limits)
    : parser_(std::make_unique<Parser>()), header_limit_(limits.header_bytes) {
    parser_->parser.header_limit(static_cast<std::uint32_t>(limits.header_bytes));
    parser_->parser.body_limit(limits.body_bytes);
    // Not eager until the header is done, so that a put() that completes the header returns
    // there and every header byte is counted below.
    parser_->parser.eager(false);
}

RequestReader::~RequestReader() = default;

RequestReader::State RequestReader::feed(std::string_view bytes) {
    // Both end states are sticky: once complete or failed, later bytes are ignored.
    if (state_ != State::need_more) return state_;
    if (!bytes.empty()) started_ = true;
    // The parser may leave a partial token unconsumed, so leftover bytes are kept and retried with
    // the next piece.
    unparsed_.append(bytes);
    auto& parser = parser_->parser;
    while (!parser.is_done()) {
        boost::beast::error_code error;
        const bool in_header = !parser.is_header_done();
        const std::size_t used = parser.put(boost::asio::buffer(unparsed_), error);
        unparsed_.erase(0, used);
        // The parser's own limit holds for what it sees in one call; a header arriving in
        // pieces is counted here, whole, so it cannot grow without end.
        if (in_header && (header_bytes_ += used) > header_limit_ && !error) error = http::error::header_limit;
        // Once the header is done, eager parsing lets one put take as much of the body as is
        // buffered.
        if (in_header && parser.is_header_done()) parser.eager(true);
        if (error == http::error::need_more) return state_;
        if (error) {
            if (error == http::error::header_limit) {
                failure_ = standard_error_answer(431, "İstek başlıkları çok büyük.");
            } else if (error == http::error::body_limit) {
                failure_ = standard_error_answer(413, "İstek gövdesi izin verilen boyutu aşıyor.");
            } else {
                failure_ = standard_error_answer(400, "Hatalı istek: " + error.message() + ".");
            }
            return state_ = State::failed;
        }
        // Nothing consumed and no error means waiting for more bytes instead of spinning.
        if (used == 0) return state_;
    }
    return state_ = State::complete;
}

RequestReader::State RequestReader::end_of_input() {
    if (state_ != State::need_more) return state_;
    boost::beast::error_code error;
    parser_->parser.put_eof(error);
    // A failure here sets no failure_ answer, so the client gets no reply.
    if (!error && parser_->parser.is_done()) return state_ = State::complete;
    return state_ = State::failed;
}

BridgeRequest RequestReader::take_request() {
    auto message = parser_->parser.release();
    BridgeRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    // Any version other than 1.0 is reported as HTTP/1.1.
    request.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    for (const auto& field : message) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    // The body is moved out of the released message, so this is meant to run once.
    request.body = std::move(message.body());
    return request;
}

}  // namespace dorvek
