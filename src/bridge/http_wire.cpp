/*
 * Puts bridge answers into HTTP/1.0 wire form and builds the standard HTML error answer.
 * format_answer_head writes the status line with its reason phrase, the Server and Date headers
 * and the answer's own headers. format_answer appends the body unchanged.
 */
#include "bridge/http_wire.h"

#include <boost/beast/http/status.hpp>

#include <fmt/format.h>
#include <array>
#include <cstdio>
#include <ctime>

namespace dorvek {

std::string http_date(std::chrono::system_clock::time_point when) {
    static constexpr std::array<const char*, 7> DAYS{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    // gmtime_r fills a local struct, so the result depends neither on the time zone nor on other
    // threads.
    gmtime_r(&seconds, &utc);
    char text[40];
    // Day and month names come from fixed English tables rather than the locale. For a four-digit
    // year the text is 29 characters, well within the 40-byte buffer.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS.at(utc.tm_wday), utc.tm_mday,
                  MONTHS.at(utc.tm_mon), utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string_view reason_phrase(unsigned status) {
    // Beast maps a code to its standard phrase, for example 404 to Not Found.
    const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    return {reason.data(), reason.size()};
}

std::string format_answer(const BridgeAnswer& answer, std::chrono::system_clock::time_point now) {
    return format_answer_head(answer, now) + answer.body;
}

std::string format_answer_head(const BridgeAnswer& answer, std::chrono::system_clock::time_point now) {
    std::string wire;
    wire.reserve(256);
    // Every answer is written as HTTP/1.0, and no Content-Length is added unless the answer's own
    // headers bring it.
    wire += "HTTP/1.0 ";
    wire += std::to_string(answer.status);
    wire += ' ';
    wire += reason_phrase(answer.status);
    wire += "\r\nServer: ";
    wire += BRIDGE_SERVER_SOFTWARE;
    wire += "\r\nDate: ";
    wire += http_date(now);
    wire += "\r\n";
    for (const auto& [name, value] : answer.headers) {
        wire += name;
        wire += ": ";
        wire += value;
        wire += "\r\n";
    }
    wire += "\r\n";
    return wire;
}

BridgeAnswer standard_error_answer(unsigned status, std::string_view explanation) {
    BridgeAnswer answer;
    answer.status = status;
    answer.body = fmt::format(
        "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>{0} {1}</title></head>\n"
        "<body>\n<h1>{0} {1}</h1>\n<p>{2}</p>\n</body>\n</html>\n",
        status, reason_phrase(status), explanation);
    // Content-Length is the body's size in bytes, so any UTF-8 characters in the explanation count
    // by their bytes.
    answer.headers = {{"Content-Type", "text/html;charset=utf-8"},
                      {"Content-Length", std::to_string(answer.body.size())}};
    return answer;
}

}  // namespace dorvek
