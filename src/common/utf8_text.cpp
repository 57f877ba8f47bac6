/*
 * Walks UTF-8 text one sequence at a time through a single strict decoder, decode_at, which all
 * three text routines share. drop_invalid_utf8 copies only the bytes of well-formed sequences,
 * utf8_code_points collects their code points, and strip_white_space trims white space code points
 * from both ends. Each routine steps past a byte that starts no valid sequence and tries again at
 * the next byte, so a valid sequence after a bad byte is still found.
 */
#include "common/utf8_text.h"

#include <cstdint>
#include <optional>

namespace dorvek {
namespace {

// One decoded sequence: its code point and the number of bytes, 1 to 4, that it took.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

/// Decodes one well-formed UTF-8 sequence at `text[at]`, or nothing.
std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
    // The caller must keep `at` below text.size(); only the continuation bytes are checked against
    // the end, by the length test below.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    if (lead < 0x80) return Decoded{lead, 1};
    // The lead byte's high bits give the length and its payload bits, and minimum is the smallest
    // code point that needs that many bytes; continuation bytes (10xxxxxx) and leads 0xF8..0xFF
    // fall through to nothing.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07u, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text decodes to nothing, so its lead byte is skipped
    // alone.
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        code_point = (code_point << 6) | (byte(i) & 0x3Fu);
    }
    // Rejects overlong forms (C0 80 yields 0, below the two-byte minimum 0x80), values above
    // U+10FFFF and the surrogate range.
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return std::nullopt;
    }
    return Decoded{code_point, length};
}

}  // namespace

std::string drop_invalid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        if (const auto decoded = decode_at(bytes, at)) {
            text.append(bytes.substr(at, decoded->length));
            at += decoded->length;
        } else {
            ++at;
        }
    }
    return text;
}

std::u32string utf8_code_points(std::string_view text) {
    std::u32string code_points;
    for (std::size_t at = 0; at < text.size();) {
        if (const auto decoded = decode_at(text, at)) {
            code_points += decoded->code_point;
            at += decoded->length;
        } else {
            ++at;
        }
    }
    return code_points;
}

bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string strip_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = decode_at(text, begin);
        if (!decoded || !is_white_space(decoded->code_point)) break;
        begin += decoded->length;
    }
    // end stays one past the last byte that is not white space, and a malformed byte counts as
    // content and is kept; with "  a b  ", begin is 2 and end is 5, giving "a b".
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const auto decoded = decode_at(text, at);
        const std::size_t length = decoded ? decoded->length : 1;
        if (!decoded || !is_white_space(decoded->code_point)) end = at + length;
        at += length;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace dorvek
