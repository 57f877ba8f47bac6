#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pkcs11/cryptoki_module.h"

namespace dorvek::pkcs11 {

/// Clean text from a token's field or attribute: bytes decoded as UTF-8 (invalid bytes
/// dropped), every NUL removed, then white space stripped from both ends.
std::string clean_str(std::string_view bytes);
std::string clean_str(const Bytes& bytes);

/// The subject's first common name of a DER certificate, cleaned by clean_str; nothing
/// when there is none, when it is empty after cleaning, or when the bytes do not parse.
std::optional<std::string> extract_common_name_from_cert(const Bytes& der);

}  // namespace dorvek::pkcs11
