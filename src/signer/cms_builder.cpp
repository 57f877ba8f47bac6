/*
 * Builds a detached CMS SignedData whose signature value is made by a callback. OpenSSL lays out
 * the structure and the signer info from the certificate, and signed_attributes_der serialises the
 * signed attributes exactly as they are signed. The RawSigner turns that DER into the raw value,
 * which is written into the signer info before the whole structure is encoded. No private key is
 * used here, so OpenSSL's own signing step never runs and the content digest must come from the
 * caller.
 */
#include "signer/cms_builder.h"

#include <openssl/cms.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>

#include "common/openssl_handles.h"
#include "common/traced_error.h"

namespace dorvek::signer {
namespace {

using CmsPtr = std::unique_ptr<CMS_ContentInfo, OpenSslDeleter<CMS_ContentInfo_free>>;

// Any failed OpenSSL step ends the build with a TracedError naming the step and carrying the
// queued OpenSSL errors.
void require(bool ok, const char* step) {
    if (!ok) throw TracedError(std::string("CMS oluşturulamadı (") + step + "): " + drain_openssl_errors());
}

/// The DER of the signed attributes as they are signed: a SET OF, in DER order.
ByteVector signed_attributes_der(CMS_SignerInfo* signer) {
    using AttributeStack = std::unique_ptr<STACK_OF(X509_ATTRIBUTE), decltype([](STACK_OF(X509_ATTRIBUTE) * s) {
                                               // Only the stack is freed, not its elements: the
                                               // attributes still belong to the signer info and are
                                               // freed with the CMS structure.
                                               sk_X509_ATTRIBUTE_free(s);  // the attributes stay the signer's
                                           })>;
    AttributeStack attributes(sk_X509_ATTRIBUTE_new_null());
    require(attributes != nullptr, "attributes");
    // The attributes are collected in the signer's order; the ASN.1 template below encodes them as
    // a SET OF, which DER sorts, so the bytes match what a verifier rebuilds.
    for (int i = 0; i < CMS_signed_get_attr_count(signer); ++i) {
        require(sk_X509_ATTRIBUTE_push(attributes.get(), CMS_signed_get_attr(signer, i)) > 0, "attributes");
    }
    // With a null output pointer, ASN1_item_i2d allocates the buffer itself; it is copied into the
    // vector and released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length =
        ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(attributes.get()), &der, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    require(length > 0, "i2d signed attributes");
    ByteVector bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

}  // namespace

ByteVector build_detached_cms(const ByteVector& certificate_der, const ByteVector& content_digest_sha256,
                              const RawSigner& raw_signer) {
    const unsigned char* cursor = certificate_der.data();
    // d2i_X509 advances the cursor; a truncated or malformed certificate yields null and stops the
    // build.
    const X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(certificate_der.size())));
    require(certificate != nullptr, "certificate");
    // Only the public key is at hand; the signature is made outside (on the card).
    const EvpPkeyPtr public_key(X509_get_pubkey(certificate.get()));
    require(public_key != nullptr, "public key");

    // With no certificate or key and CMS_PARTIAL, this gives an empty SignedData to which the
    // signer is added next; CMS_DETACHED keeps the content itself out of the output.
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY));
    require(cms != nullptr, "CMS_sign");
    // CMS_CADES adds signing-certificate-v2; the content is never finalised here, so OpenSSL
    // adds no signing time and signs nothing itself.
    CMS_SignerInfo* signer = CMS_add1_signer(cms.get(), certificate.get(), public_key.get(), EVP_sha256(),
                                             CMS_PARTIAL | CMS_BINARY | CMS_NOSMIMECAP | CMS_CADES);
    require(signer != nullptr, "CMS_add1_signer");
    // The content-type and message-digest attributes are added by hand because the structure is
    // never finalised; the digest is the caller's SHA-256 over the signed content.
    require(
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1) == 1,
        "content-type");
    require(
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, content_digest_sha256.data(),
                                    static_cast<int>(content_digest_sha256.size())) == 1,
        "message-digest");

    // Every attribute must be in place before this call, because the signature covers exactly the
    // DER produced now; an attribute added later would make verification fail.
    const ByteVector signature = raw_signer(signed_attributes_der(signer));
    require(ASN1_STRING_set(CMS_SignerInfo_get0_signature(signer), signature.data(),
                            static_cast<int>(signature.size())) == 1,
            "signature");

    // Encoding happens after the signature is set, so the output carries the value returned by
    // raw_signer.
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    require(length > 0, "i2d_CMS_ContentInfo");
    ByteVector bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

}  // namespace dorvek::signer
