#include "pkcs11/card_text.h"

#include <algorithm>

#include "common/utf8_text.h"
#include "signer/signer_identity.h"

namespace dorvek::pkcs11 {

std::string clean_str(std::string_view bytes) {
    std::string text = drop_invalid_utf8(bytes);
    std::erase(text, '\0');
    return strip_white_space(text);
}

std::string clean_str(const Bytes& bytes) {
    return clean_str(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> extract_common_name_from_cert(const Bytes& der) {
    // The same first common name as the engine reads, cleaned: empty after cleaning is none.
    const auto raw = signer::extract_common_name_from_cert(der);
    if (!raw) return std::nullopt;
    std::string name = clean_str(*raw);
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace dorvek::pkcs11
