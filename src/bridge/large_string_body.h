#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <string>

#include "common/large_buffer.h"

namespace dorvek {

/// A request body held in a std::string, like Beast's string_body, but reserved in one
/// piece from the announced length through reserve_large: a POST body can carry a
/// document of hundreds of megabytes.
struct LargeStringBody {
    using value_type = std::string;

    class reader {
    public:
        template <bool IsRequest, class Fields>
        reader(boost::beast::http::header<IsRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& error) {
            if (length) reserve_large(body_, static_cast<std::size_t>(*length));
            error = {};
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& error) {
            const std::size_t size = boost::asio::buffer_size(buffers);
            for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
                 ++it) {
                body_.append(static_cast<const char*>(it->data()), it->size());
            }
            error = {};
            return size;
        }

        void finish(boost::beast::error_code& error) { error = {}; }

    private:
        value_type& body_;
    };
};

}  // namespace dorvek
