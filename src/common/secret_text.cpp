#include "common/secret_text.h"

#include <openssl/crypto.h>

namespace dorvek {

void SecretText::wipe_string(std::string& text) noexcept {
    // Small strings live inside the object; either way data() spans the whole capacity's start.
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace dorvek
