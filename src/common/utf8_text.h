#pragma once

#include <string>
#include <string_view>

namespace dorvek {

/// The UTF-8 text in `bytes`, with every byte that does not belong to a well-formed
/// sequence dropped.
std::string drop_invalid_utf8(std::string_view bytes);

/// The code points of a text; bytes that do not form valid UTF-8 are dropped.
std::u32string utf8_code_points(std::string_view text);

/// Whether a code point is white space (ASCII white space, the separator controls
/// U+001C..U+001F and Unicode's space characters).
bool is_white_space(char32_t code_point) noexcept;

/// `text` without white space at either end (valid UTF-8 expected).
std::string strip_white_space(std::string_view text);

}  // namespace dorvek
