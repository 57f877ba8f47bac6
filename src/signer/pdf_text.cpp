/*
 * Turns values into PDF syntax: text strings as escaped literals or as hexadecimal UTF-16BE, local
 * times as D: dates with a zone offset, and numbers with at most three decimals; each function
 * stands alone and keeps no state.
 */
#include "signer/pdf_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/utf8_text.h"

namespace dorvek::signer {

std::string pdf_text_string(std::string_view utf8) {
    const std::string text = drop_invalid_utf8(utf8);
    bool plain = true;
    // A byte outside 0x20..0x7E fails this test whether char is signed or not, so any UTF-8
    // multibyte text or control character takes the hexadecimal path.
    for (const char c : text) plain = plain && c >= 0x20 && c < 0x7F;
    if (plain) {
        std::string literal = "(";
        for (const char c : text) {
            if (c == '(' || c == ')' || c == '\\') literal += '\\';
            literal += c;
        }
        return literal + ")";
    }
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string hex = "<FEFF";
    const auto unit = [&](unsigned value) {
        for (const int shift : {12, 8, 4, 0}) hex += DIGITS[(value >> shift) & 0xF];
    };
    for (char32_t c : utf8_code_points(text)) {
        // Code points above the basic plane become a surrogate pair: U+1F600 minus 0x10000 is
        // 0xF600, giving units D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c);
        }
    }
    return hex + ">";
}

std::string pdf_date(const std::tm& local_time, long utc_offset_seconds) {
    char when[32];
    std::strftime(when, sizeof when, "%Y%m%d%H%M%S", &local_time);
    // The sign is written separately, so the magnitude is turned into minutes and kept under one
    // day: -10800 seconds gives 180 minutes and the zone -03'00'.
    const long minutes = std::labs(utc_offset_seconds) / 60 % (24 * 60);
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02ld'%02ld'", utc_offset_seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string("D:") + when + zone;
}

std::string pdf_number(double value) {
    if (!std::isfinite(value)) value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string number = text;
    while (number.back() == '0') number.pop_back();
    // Once trailing zeros are gone, a bare point goes too: 3.000 becomes "3." and then "3".
    if (number.back() == '.') number.pop_back();
    // A small negative such as -0.0004 prints as -0.000 and trims to -0, which is written as 0.
    if (number == "-0") number = "0";
    return number;
}

}  // namespace dorvek::signer
