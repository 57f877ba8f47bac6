/*
 * Writes a minimal signature object directly after a PDF's bytes, without parsing the file.
 * write_fallback_signature builds the text up to the reserved hexadecimal field.
 * fallback_byte_range_part then finds the closing part whose /ByteRange numbers describe its own
 * length. Both parts are hashed with SHA-256, and the signer's raw value, hex-encoded and
 * left-padded by hex_padded, is placed between them. fallback_ascii_name, using next_code_point,
 * reduces the display name to escaped Latin-1 for the /Name literal.
 */
#include "signer/fallback_writer.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdio>
#include <memory>
#include <utility>

namespace dorvek::signer {
namespace {

// Each Turkish letter is mapped to a plain ASCII letter; Ç, ç, Ö, ö, Ü and ü also exist in Latin-1
// but are mapped anyway.
constexpr std::array<std::pair<char32_t, char>, 12> TURKISH_LETTERS{{
    {U'ç', 'c'},
    {U'ğ', 'g'},
    {U'ı', 'i'},
    {U'ö', 'o'},
    {U'ş', 's'},
    {U'ü', 'u'},
    {U'Ç', 'C'},
    {U'Ğ', 'G'},
    {U'İ', 'I'},
    {U'Ö', 'O'},
    {U'Ş', 'S'},
    {U'Ü', 'U'},
}};

/// Decodes UTF-8 one code point at a time; invalid bytes count as themselves (Latin-1).
char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    // The lead byte fixes the sequence length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives
    // 3 and 11110xxx gives 4; a continuation byte or any other lead gives 0.
    std::size_t length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4
                                                 : 0;
    // An invalid lead, or a sequence cut off by the end of the text, consumes one byte and returns
    // it as a code point below 0x100.
    if (length == 0 || at + length > text.size()) {
        ++at;
        return lead;
    }
    // The mask keeps the lead's payload bits: for C3 A7 (ç) it gives 0xC3 & 0x1F = 3, then (3 <<
    // 6) | 0x27 = 0xE7.
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (byte(i) & 0x3Fu);
    at += length;
    return code_point;
}

std::string hex_padded(const std::vector<std::uint8_t>& signature) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : signature) {
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 0x0F];
    }
    // 8192 digits hold at most 4096 bytes; a longer value throws instead of overrunning the
    // reserved field.
    if (hex.size() > FALLBACK_SIG_CONTENTS_LEN) {
        throw std::length_error("İmza değeri ayrılan alana sığmıyor (" + std::to_string(signature.size()) + " bayt).");
    }
    // A 256-byte RSA value gives 512 digits, so 7680 zeros go in front and the field keeps its
    // reserved length.
    return std::string(FALLBACK_SIG_CONTENTS_LEN - hex.size(), '0') + hex;
}

}  // namespace

std::string fallback_ascii_name(std::string_view display_name) {
    std::string latin1;
    for (std::size_t at = 0; at < display_name.size();) {
        char32_t c = next_code_point(display_name, at);
        for (const auto& [from, to] : TURKISH_LETTERS) {
            if (c == from) c = static_cast<unsigned char>(to);
        }
        // After mapping, any code point above U+00FF cannot be a single Latin-1 byte, and the
        // error names it in at least four hex digits, such as U+0151.
        if (c > 0xFF) {
            throw FallbackNameError("İmzalayan adı Latin-1 ile yazılamıyor (U+" + [&] {
                char code[16];
                std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
                return std::string(code);
            }() + ").");
        }
        // A lone parenthesis or backslash would end or break the literal string.
        if (c == '(' || c == ')' || c == '\\') latin1 += '\\';
        // Code points up to 0xFF are written as single bytes, so "Çağrı (Test)" becomes Cagri
        // \(Test\).
        latin1 += static_cast<char>(c);
    }
    return latin1;
}

std::string fallback_byte_range_part(std::size_t len1, std::size_t offset2) {
    // The last /ByteRange number is the length of this very string, so the string is rebuilt until
    // its length equals the number written in it. Starting at 50, a string of, say, 52 bytes sets
    // len2 to 52, and the next pass confirms it. After ten passes the last string built is
    // returned.
    std::size_t len2 = 50;
    std::string part2;
    for (int pass = 0; pass < 10; ++pass) {
        part2 = "> /ByteRange [0 " + std::to_string(len1) + " " + std::to_string(offset2) + " " + std::to_string(len2) +
                "] >>\nendobj\n";
        if (part2.size() == len2) break;
        len2 = part2.size();
    }
    return part2;
}

std::string write_fallback_signature(std::string_view pdf, std::string_view display_name,
                                     const DigestSigner& sign_digest, const std::tm& local_time) {
    char when[32];
    std::strftime(when, sizeof when, "%Y%m%d%H%M%S", &local_time);
    // The time carries a fixed +03'00' offset after the local-time digits.
    const std::string sign_time_pdf = std::string(when) + "+03'00'";
    const std::string ascii_name = fallback_ascii_name(display_name);

    std::string output;
    output.reserve(pdf.size() + 300 + ascii_name.size() + FALLBACK_SIG_CONTENTS_LEN);
    output.append(pdf);
    output += "\n\n% PAdES Digital Signature\n1 0 obj\n";
    output += "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /Name (";
    output += ascii_name;
    output += ") /M (D:" + sign_time_pdf + ") /Contents <";
    // len1 ends just after "<", so the first range is everything before the hex digits and the
    // second starts at the ">" that opens part2.
    const std::size_t len1 = output.size();
    const std::string part2 = fallback_byte_range_part(len1, len1 + FALLBACK_SIG_CONTENTS_LEN);

    // The digest covers exactly the byte range: everything but the reserved digits.
    std::vector<std::uint8_t> digest(SHA256_DIGEST_LENGTH);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest is taken before the digits exist, over the prefix and then part2 in file order,
    // which is exactly what the /ByteRange marks as signed.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), output.data(), output.size()) != 1 ||
        EVP_DigestUpdate(context.get(), part2.data(), part2.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 hesaplanamadı.");
    }

    // Appending the digits and then part2 puts part2 at len1 + 8192, the offset written in its own
    // /ByteRange.
    output += hex_padded(sign_digest(digest));
    output += part2;
    return output;
}

}  // namespace dorvek::signer
