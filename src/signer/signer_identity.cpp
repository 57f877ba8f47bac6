/*
 * Derives a signer's display name: extract_common_name_from_cert parses a DER certificate with
 * OpenSSL and returns the first subject common name as UTF-8, and clean_signer_display_name strips
 * angle-bracketed text, e-mail addresses and parenthesised text from a label, splits it on white
 * space and capitalises each word with ICU. An empty label or an empty result yields
 * DEFAULT_DISPLAY_NAME.
 */
#include "signer/signer_identity.h"

#include <openssl/x509.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <regex>

#include "common/openssl_handles.h"
#include "common/utf8_text.h"

namespace dorvek::signer {
namespace {

constexpr char16_t CAPITAL_DOTTED_I = u'\u0130';

/// Removes every match of a Perl-style pattern (ASCII classes only, so byte-wise matching
/// over UTF-8 finds exactly the same spans), then trims white space.
std::string remove_all_then_trim(const std::string& text, const std::regex& pattern) {
    // A removal can leave spaces at the ends; inner runs of spaces are left here and vanish later
    // when the words are split.
    return strip_white_space(std::regex_replace(text, pattern, ""));
}

/// First character to title case, the rest to lower case, by the root (language-independent)
/// full mappings; an inner capital dotted İ becomes a plain i instead of i + U+0307.
std::string capitalise(const icu::UnicodeString& word) {
    icu::UnicodeString adjusted(word);
    // The scan starts after the first code point, so a leading İ is left to title-casing; later
    // ones are swapped before lower-casing, so İZMİR becomes İZMiR and then İzmir.
    for (int32_t i = adjusted.moveIndex32(0, 1); i < adjusted.length(); ++i) {
        if (adjusted[i] == CAPITAL_DOTTED_I) adjusted.replace(i, 1, u'i');
    }
    // The whole word is treated as one unit and its first character is title-cased even if it is
    // not a letter, so 3D becomes 3d.
    adjusted.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
    std::string utf8;
    adjusted.toUTF8String(utf8);
    return utf8;
}

}  // namespace

std::optional<std::string> extract_common_name_from_cert(const std::vector<std::uint8_t>& der) {
    const unsigned char* cursor = der.data();
    const X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate) return std::nullopt;
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    // Starting from -1 finds the first common name; any further ones in the subject are ignored.
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return std::nullopt;
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    // A negative length means the value could not be converted to UTF-8, and nothing is returned.
    if (length < 0) return std::nullopt;
    std::string name(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return name;
}

std::string clean_signer_display_name(std::string_view label) {
    // The check comes before any regex work, so an empty label never reaches the cleaning steps.
    if (label.empty()) return DEFAULT_DISPLAY_NAME;
    static const std::regex ANGLE_BRACKETED("<[^>]+>");
    static const std::regex EMAIL_ADDRESS(R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})");
    static const std::regex PARENTHESISED(R"(\([^)]*\))");
    std::string text = drop_invalid_utf8(label);
    text = remove_all_then_trim(text, ANGLE_BRACKETED);
    text = remove_all_then_trim(text, EMAIL_ADDRESS);
    text = remove_all_then_trim(text, PARENTHESISED);

    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::string display;
    icu::UnicodeString word;
    const auto flush_word = [&] {
        if (word.isEmpty()) return;
        if (!display.empty()) display += ' ';
        display += capitalise(word);
        word.remove();
    };
    for (int32_t i = 0; i < unicode.length();) {
        const UChar32 c = unicode.char32At(i);
        // Because flush_word skips an empty word, runs of white space never make empty words or
        // doubled spaces.
        if (is_white_space(static_cast<char32_t>(c))) {
            flush_word();
        } else {
            word.append(c);
        }
        i = unicode.moveIndex32(i, 1);
    }
    flush_word();
    return display.empty() ? DEFAULT_DISPLAY_NAME : display;
}

}  // namespace dorvek::signer
