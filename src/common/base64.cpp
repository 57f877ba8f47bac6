#include "common/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/large_buffer.h"

namespace dorvek {
namespace {

// ASCII white space, including the four separator controls that strip() removes too.
constexpr std::string_view WHITE_SPACE = " \t\n\r\v\f\x1c\x1d\x1e\x1f";
constexpr std::string_view DATA_URL_MARK = "base64,";
constexpr std::uint8_t NOT_IN_ALPHABET = 0xFF;

constexpr std::array<std::uint8_t, 256> make_alphabet_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(NOT_IN_ALPHABET);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto ALPHABET_TABLE = make_alphabet_table();

}  // namespace

namespace {

std::string_view cleaned_view(std::string_view text) {
    if (const auto mark = text.find(DATA_URL_MARK); mark != std::string_view::npos) {
        text.remove_prefix(mark + DATA_URL_MARK.size());
    }
    const auto first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(WHITE_SPACE);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string clean_document_text(std::string_view text) {
    return std::string(cleaned_view(text));
}

std::string decode_document_text(std::string_view raw_text) {
    return decode_base64_lenient(cleaned_view(raw_text));
}

namespace {

/// Decodes `text` into `out` (which may be the memory of `text` itself: the write position
/// never passes the read position); answers the number of bytes written.
std::size_t decode_into(std::string_view text, char* out) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F) {
            throw Base64Error("Base64 metni yalnızca ASCII karakterler içermelidir.");
        }
    }
    std::size_t written = 0;
    // Whole quads of alphabet characters, the usual case, are decoded four at a time; the
    // first quad holding anything else (white space, padding, other characters) hands the
    // rest to the character-by-character rules below.
    std::size_t start = 0;
    for (; start + 4 <= text.size(); start += 4) {
        const std::uint32_t a = ALPHABET_TABLE[static_cast<unsigned char>(text[start])];
        const std::uint32_t b = ALPHABET_TABLE[static_cast<unsigned char>(text[start + 1])];
        const std::uint32_t c = ALPHABET_TABLE[static_cast<unsigned char>(text[start + 2])];
        const std::uint32_t d = ALPHABET_TABLE[static_cast<unsigned char>(text[start + 3])];
        if ((a | b | c | d) > 63) break;  // a character outside the alphabet (0xFF) among them
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        out[written++] = static_cast<char>(group >> 16);
        out[written++] = static_cast<char>((group >> 8) & 0xFF);
        out[written++] = static_cast<char>(group & 0xFF);
    }
    unsigned quad_position = 0;
    unsigned pads = 0;
    std::uint32_t left = 0;
    for (const char c : text.substr(start)) {
        if (c == '=') {
            // A pad is meaningful only after two data characters of a quad; once the quad
            // is complete with pads, the data ends and the rest is not read.
            if (quad_position >= 2 && quad_position + ++pads >= 4) return written;
            continue;
        }
        const std::uint8_t sextet = ALPHABET_TABLE[static_cast<unsigned char>(c)];
        if (sextet == NOT_IN_ALPHABET) continue;
        switch (quad_position) {
            case 0: left = sextet; break;
            case 1:
                out[written++] = static_cast<char>((left << 2) | (sextet >> 4));
                left = sextet & 0x0Fu;
                break;
            case 2:
                out[written++] = static_cast<char>((left << 4) | (sextet >> 2));
                left = sextet & 0x03u;
                break;
            default:
                out[written++] = static_cast<char>((left << 6) | sextet);
                left = 0;
                break;
        }
        quad_position = (quad_position + 1) % 4;
    }
    if (quad_position == 1) {
        throw Base64Error("Geçersiz Base64 metni: veri karakterlerinin sayısı 4'ün katından bir fazla olamaz.");
    }
    if (quad_position != 0) throw Base64Error("Geçersiz Base64 metni: dolgu (padding) eksik.");
    return written;
}

}  // namespace

std::string decode_base64_lenient(std::string_view text) {
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    bytes.resize(decode_into(text, bytes.data()));
    return bytes;
}

void decode_document_text_in_place(std::string& text) {
    const std::string_view cleaned = cleaned_view(text);
    text.resize(decode_into(cleaned, text.data()));
}

char* encode_base64_to(char* out, std::string_view bytes) {
    // EVP_EncodeBlock takes an int length; documents above 1.5 GB go in slices of whole quads.
    constexpr std::size_t SLICE = 3u * 1024u * 1024u * 128u;
    for (std::size_t offset = 0; offset < bytes.size(); offset += SLICE) {
        const std::size_t length = std::min(SLICE, bytes.size() - offset);
        out += EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out),
                               reinterpret_cast<const unsigned char*>(bytes.data() + offset), static_cast<int>(length));
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    std::string text;
    reserve_large(text, encoded_base64_size(bytes.size()));
    text.resize(encoded_base64_size(bytes.size()));
    text.resize(static_cast<std::size_t>(encode_base64_to(text.data(), bytes) - text.data()));
    return text;
}

}  // namespace dorvek
