/*
 * Empties OpenSSL's thread-local error queue into one text, joining each error's string form with
 * "; ".
 */
#include "common/openssl_handles.h"

#include <openssl/err.h>

namespace dorvek {

std::string drain_openssl_errors() {
    std::string text;
    for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text;
}

}  // namespace dorvek
