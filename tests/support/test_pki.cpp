/*
 * Makes RSA keys and self-signed certificates with OpenSSL for signing tests, writes them to files
 * for the token tools, and checks signatures and digests. OpenSSL objects are held by the smart
 * pointers from openssl_handles.h.
 */
#include "support/test_pki.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <fstream>
#include <stdexcept>

namespace dorvek::test {

EvpPkeyPtr make_rsa_key(int bits) {
    // Throws rather than returning a null key.
    EvpPkeyPtr key(EVP_RSA_gen(static_cast<unsigned>(bits)));
    if (!key) throw std::runtime_error("EVP_RSA_gen failed");
    return key;
}

Bytes make_certificate(EVP_PKEY* key, const std::vector<std::pair<std::string, std::string>>& subject) {
    X509Ptr certificate(X509_new());
    X509_set_version(certificate.get(), X509_VERSION_3);
    // Every certificate made here gets the same serial number.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 4242);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    for (const auto& [field, value] : subject) {
        X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()),
                                   -1, 0);
    }
    // The issuer is the subject name itself, and the certificate is signed with its own key, which
    // makes it self-signed.
    X509_set_issuer_name(certificate.get(), name);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    // Valid from now for 30 days, that is 86400 seconds times 30.
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400L * 30);
    X509_set_pubkey(certificate.get(), key);
    if (X509_sign(certificate.get(), key, EVP_sha256()) <= 0) throw std::runtime_error("X509_sign failed");
    // The first i2d_X509 call, with null, only measures the size. The second writes into der and
    // advances cursor, so der must already have that size.
    Bytes der(static_cast<std::size_t>(i2d_X509(certificate.get(), nullptr)));
    unsigned char* cursor = der.data();
    i2d_X509(certificate.get(), &cursor);
    return der;
}

void write_private_key_pem(EVP_PKEY* key, const std::filesystem::path& path) {
    BioPtr out(BIO_new_file(path.c_str(), "w"));
    if (!out || PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw std::runtime_error("cannot write key");
    }
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool verifies_with_certificate(const Bytes& certificate_der, const std::string& data, const Bytes& signature) {
    const unsigned char* cursor = certificate_der.data();
    // d2i_X509 advances cursor, and malformed DER returns false.
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(certificate_der.size())));
    if (!certificate) return false;
    // With get0 the key belongs to the certificate and is freed with it.
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    std::unique_ptr<EVP_MD_CTX, OpenSslDeleter<EVP_MD_CTX_free>> context(EVP_MD_CTX_new());
    // Both steps must return exactly 1, so error codes also count as not verified.
    return EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

Bytes sha256(const std::string& data) {
    Bytes digest(SHA256_DIGEST_LENGTH);
    // digest already holds the 32 bytes SHA-256 writes.
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
    return digest;
}

}  // namespace dorvek::test
