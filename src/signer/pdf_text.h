#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace dorvek::signer {

/// A PDF text string: a literal "(...)" when every character is printable ASCII, otherwise
/// UTF-16BE with a byte-order mark, written in hexadecimal.
std::string pdf_text_string(std::string_view utf8);

/// A PDF date "D:YYYYMMDDHHmmSS+HH'mm'" for a local time and its offset from UTC in seconds.
std::string pdf_date(const std::tm& local_time, long utc_offset_seconds);

/// A number for a content stream or a rectangle: at most three decimals, no exponent.
std::string pdf_number(double value);

}  // namespace dorvek::signer
