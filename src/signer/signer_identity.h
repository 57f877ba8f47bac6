#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvek::signer {

/// The display name's fallback.
inline constexpr const char* DEFAULT_DISPLAY_NAME = "Örnek İmzacı";

/// The value of the subject's first common name, exactly as stored (decoded to UTF-8, not
/// trimmed, NULs kept); nothing when there is none or the bytes do not parse.
std::optional<std::string> extract_common_name_from_cert(const std::vector<std::uint8_t>& der);

/// The name printed on the stamp: angle-bracketed parts, e-mail addresses and
/// parenthesised parts removed, words capitalised by the language-independent Unicode
/// mappings (a capital dotted İ inside a word becomes a plain i), joined by single blanks;
/// never empty.
std::string clean_signer_display_name(std::string_view label);

}  // namespace dorvek::signer
