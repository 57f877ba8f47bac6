#include "pkcs11/card_text.h"

#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "common/utf8_text.h"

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
    const unsigned char* cursor = der.data();
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(
        d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), &X509_free);
    if (!certificate) return std::nullopt;
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return std::nullopt;
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0) return std::nullopt;
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(utf8,
                                                                         [](unsigned char* p) { OPENSSL_free(p); });
    std::string name =
        clean_str(std::string_view(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length)));
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace dorvek::pkcs11
