#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace dorvek {

/// Thrown when Base64 document text cannot be decoded (text outside ASCII, incomplete padding).
class Base64Error : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// Cuts a data-URL prefix (everything up to and including the first "base64,") and strips
/// white space from both ends. Neither decodes nor validates.
std::string clean_document_text(std::string_view text);

/// Decodes Base64 document text after cleaning it: characters outside the base64
/// alphabet are skipped, a complete pad sequence ends the data, and the text fails on
/// characters outside ASCII or when the data characters do not fill whole quads.
std::string decode_document_text(std::string_view text);

/// As decode_document_text, but decodes into `text`'s own memory (the bytes are never
/// longer than the text), so a large document needs no second buffer.
void decode_document_text_in_place(std::string& text);

/// Decodes standard base64 as it stands (no prefix cut, no stripping): characters outside
/// the alphabet are skipped; fails like decode_document_text.
std::string decode_base64_lenient(std::string_view text);

/// Plain standard base64 with padding, no prefix and no line breaks.
std::string encode_base64(std::string_view bytes);

/// The length of encode_base64's text for `byte_count` bytes.
constexpr std::size_t encoded_base64_size(std::size_t byte_count) {
    return 4 * ((byte_count + 2) / 3);
}

/// Writes encode_base64's text into `out`, which holds encoded_base64_size(bytes.size())
/// characters; answers the end of what was written.
char* encode_base64_to(char* out, std::string_view bytes);

}  // namespace dorvek
