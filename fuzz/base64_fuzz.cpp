// The Base64 document-text rules: never crash, the in-place decoder agrees with the
// copying one, and whatever decodes also encodes back to text that decodes the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string decoded;
    bool decodes = true;
    try {
        decoded = dorvek::decode_document_text(text);
    } catch (const dorvek::Base64Error&) {
        decodes = false;
    }
    std::string in_place = text;
    try {
        dorvek::decode_document_text_in_place(in_place);
        if (!decodes || in_place != decoded) std::abort();
    } catch (const dorvek::Base64Error&) {
        if (decodes) std::abort();
    }
    if (decodes && dorvek::decode_document_text(dorvek::encode_base64(decoded)) != decoded) std::abort();
    try {
        (void)dorvek::decode_base64_lenient(text);
    } catch (const dorvek::Base64Error&) {
    }
    return 0;
}
