/*
 * Creates a throwaway self-signed RSA certificate and key pair with OpenSSL and keeps one pair per
 * process. create_demo_certificate chains small helpers that throw on any OpenSSL failure: key
 * generation, a random serial and a fixed subject. It then signs the certificate with its own key
 * and encodes it to DER. Any failure is logged and turned into an empty identity. demo_identity
 * caches the first result in a function-local static, so every caller gets the same certificate
 * and key, or the same empty pair.
 */
#include "signer/demo_identity.h"

#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "common/logging.h"
#include "common/traced_error.h"

namespace dorvek::signer {
namespace {

// One year counted as 365 days of 86,400 seconds, which is 31,536,000 seconds.
constexpr long VALIDITY_SECONDS = 365L * 24 * 60 * 60;

void require(bool ok, const char* step) {
    // The step name and the queued OpenSSL errors form the message that the catch in
    // create_demo_certificate logs.
    if (!ok) throw TracedError(std::string(step) + ": " + drain_openssl_errors());
}

EvpPkeyPtr generate_rsa_key() {
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    require(context != nullptr, "EVP_PKEY_CTX_new_id");
    require(EVP_PKEY_keygen_init(context.get()) > 0, "EVP_PKEY_keygen_init");
    require(EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 2048) > 0, "EVP_PKEY_CTX_set_rsa_keygen_bits");
    BignumPtr exponent(BN_new());
    // RSA_F4 is the public exponent 65537.
    require(exponent && BN_set_word(exponent.get(), RSA_F4) == 1, "BN_set_word");
    require(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) > 0, "set1_rsa_keygen_pubexp");
    EVP_PKEY* key = nullptr;
    // On success the context has allocated the key, and ownership passes to the returned handle.
    require(EVP_PKEY_keygen(context.get(), &key) > 0, "EVP_PKEY_keygen");
    return EvpPkeyPtr(key);
}

/// A random positive serial of at most 20 octets (RFC 5280): 159 random bits.
void set_random_serial(X509* certificate) {
    BignumPtr serial(BN_new());
    // 159 bits keep the value below 2^159, so its DER integer fits in 20 octets without a sign
    // byte and is never negative.
    require(serial && BN_rand(serial.get(), 159, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "BN_rand");
    // A zero draw is replaced by 1 so the serial stays positive.
    if (BN_is_zero(serial.get())) require(BN_one(serial.get()) == 1, "BN_one");
    require(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr, "BN_to_ASN1_INTEGER");
}

X509NamePtr demo_subject() {
    X509NamePtr name(X509_NAME_new());
    require(name != nullptr, "X509_NAME_new");
    const auto add = [&](int nid, int type, const char* value) {
        // A length of -1 makes OpenSSL read the value up to its terminating NUL, and position -1
        // appends each entry after the previous one, giving C, O, CN in that order.
        require(X509_NAME_add_entry_by_NID(name.get(), nid, type, reinterpret_cast<const unsigned char*>(value), -1, -1,
                                           0) == 1,
                "X509_NAME_add_entry_by_NID");
    };
    add(NID_countryName, V_ASN1_PRINTABLESTRING, "TR");
    add(NID_organizationName, V_ASN1_UTF8STRING, "Dorvek E-Imza Test");
    add(NID_commonName, V_ASN1_UTF8STRING, "Örnek İmzacı");
    return name;
}

}  // namespace

DemoIdentity create_demo_certificate() {
    try {
        EvpPkeyPtr key = generate_rsa_key();
        X509Ptr certificate(X509_new());
        require(certificate != nullptr, "X509_new");
        require(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "X509_set_version");
        set_random_serial(certificate.get());
        const X509NamePtr subject = demo_subject();
        require(X509_set_subject_name(certificate.get(), subject.get()) == 1, "X509_set_subject_name");
        // The issuer is set to the subject, which makes the certificate self-issued.
        require(X509_set_issuer_name(certificate.get(), subject.get()) == 1, "X509_set_issuer_name");
        require(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) != nullptr, "notBefore");
        require(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), VALIDITY_SECONDS) != nullptr, "notAfter");
        require(X509_set_pubkey(certificate.get(), key.get()) == 1, "X509_set_pubkey");
        require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "X509_sign");

        // The first i2d_X509 call with a null buffer only measures the length; the second writes
        // into the sized vector and must produce the same length.
        const int length = i2d_X509(certificate.get(), nullptr);
        require(length > 0, "i2d_X509");
        DemoIdentity identity;
        identity.certificate_der.resize(static_cast<std::size_t>(length));
        unsigned char* cursor = identity.certificate_der.data();
        require(i2d_X509(certificate.get(), &cursor) == length, "i2d_X509");
        // The key is released from its unique handle into a shared one with the same free
        // function, so the pair can be handed out by copy.
        identity.private_key = std::shared_ptr<EVP_PKEY>(key.release(), EVP_PKEY_free);
        return identity;
    } catch (const std::exception& failure) {
        get_logger(LOGGER_SIGNER)->error("Demo sertifika üretim hatası: {}", failure.what());
        // An empty certificate and a null key tell callers that no demo identity exists.
        return {};
    }
}

const DemoIdentity& demo_identity() {
    // Initialised once, on the first call, and thread-safely by the language rules; a failed
    // creation is not retried later.
    static const DemoIdentity identity = create_demo_certificate();
    return identity;
}

}  // namespace dorvek::signer
