/*
 * Tests the identity helpers used for signing: display-name cleaning of card labels, the generated
 * demo certificate and its shared instance, the signer and card-layer common-name readers,
 * clean_str, and PKCS#11 error naming and PIN messages. Certificates for the reader tests come
 * from the test PKI helpers, and the demo certificate is checked field by field with OpenSSL.
 */
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "pkcs11/card_text.h"
#include "pkcs11/pkcs11_error.h"
#include "signer/demo_identity.h"
#include "signer/signer_identity.h"
#include "support/test_pki.h"

namespace dorvek {
namespace {

// An empty label, an address alone or only parentheses give the default name. Angle-bracketed and
// parenthesised parts and bare addresses are dropped, and runs of any Unicode white space collapse
// to one space. Each word's first letter is title-cased with Turkish rules for ı and İ, while
// later letters are lowercased without them, so YILMAZ becomes Yilmaz.
TEST(DisplayName, CleansAndCapitalisesLabels) {
    struct Case {
        const char* label;
        const char* display;
    };
    const Case cases[] = {
        {"", "Örnek İmzacı"},
        {"ali.veli@example.com.tr", "Örnek İmzacı"},
        {"(İmza)", "Örnek İmzacı"},
        {"()", "Örnek İmzacı"},
        {"Ayşe Kaya <ayse.kaya@example.com>", "Ayşe Kaya"},
        {"ayşe KAYA (İmza)", "Ayşe Kaya"},
        {"  MEHMET   ALİ \t YILMAZ  ", "Mehmet Ali Yilmaz"},  // inner İ: a plain i, no combining dot
        {"ırmak", "Irmak"},
        {"İSTANBUL ÇAĞLA ŞİMŞEK", "İstanbul Çağla Şimşek"},
        {"\u01C6emal", "\u01C5emal"},  // title case, not upper case
        {"ahmet yılmaz ahmet@x.co (Nitelikli) <a>", "Ahmet Yılmaz"},
        {"straße", "Straße"},
        {"ALİ\u00A0VELİ", "Ali Veli"},  // any Unicode white space separates words
    };
    for (const Case& c : cases) {
        EXPECT_EQ(signer::clean_signer_display_name(c.label), c.display) << c.label;
    }
}

// The demo certificate is v3 with no extensions and is self-issued, with country, organisation and
// common name in that order. It is valid for exactly 365 days, starting now, and uses a 2048-bit
// RSA key with exponent 65537 and SHA-256. Its serial is positive and at most 20 bytes. Each call
// makes a new key and serial, while demo_identity returns the same object every time.
TEST(DemoIdentity, IsASelfSignedRsa2048CertificateWithTheFixedSubject) {
    const signer::DemoIdentity identity = signer::create_demo_certificate();
    ASSERT_FALSE(identity.certificate_der.empty());
    ASSERT_TRUE(identity.private_key);
    const unsigned char* cursor = identity.certificate_der.data();
    const X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(identity.certificate_der.size())));
    ASSERT_TRUE(certificate);

    EXPECT_EQ(X509_get_version(certificate.get()), X509_VERSION_3);
    EXPECT_EQ(X509_get_ext_count(certificate.get()), 0);
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(certificate.get())), 0);
    ASSERT_EQ(X509_NAME_entry_count(subject), 3);
    const int expected_types[] = {V_ASN1_PRINTABLESTRING, V_ASN1_UTF8STRING, V_ASN1_UTF8STRING};
    const int expected_nids[] = {NID_countryName, NID_organizationName, NID_commonName};
    for (int i = 0; i < 3; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), expected_nids[i]);
        EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(entry)), expected_types[i]);
    }
    EXPECT_EQ(signer::extract_common_name_from_cert(identity.certificate_der), "Örnek İmzacı");

    int days = 0, seconds = 0;
    ASSERT_EQ(
        ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate.get()), X509_get0_notAfter(certificate.get())),
        1);
    EXPECT_EQ(days, 365);
    EXPECT_EQ(seconds, 0);
    EXPECT_LE(std::abs(X509_cmp_current_time(X509_get0_notBefore(certificate.get()))), 1);

    EVP_PKEY* public_key = X509_get0_pubkey(certificate.get());
    EXPECT_EQ(EVP_PKEY_get_bits(public_key), 2048);
    BIGNUM* exponent = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(public_key, "e", &exponent), 1);
    EXPECT_EQ(BN_get_word(exponent), 65537u);
    BN_free(exponent);
    EXPECT_EQ(X509_verify(certificate.get(), public_key), 1);
    EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_sha256WithRSAEncryption);
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate.get());
    EXPECT_EQ(ASN1_STRING_type(serial), V_ASN1_INTEGER);  // positive
    EXPECT_LE(ASN1_STRING_length(serial), 20);

    const signer::DemoIdentity other = signer::create_demo_certificate();
    EXPECT_NE(EVP_PKEY_eq(identity.private_key.get(), other.private_key.get()), 1);
    const unsigned char* other_cursor = other.certificate_der.data();
    const X509Ptr other_certificate(d2i_X509(nullptr, &other_cursor, static_cast<long>(other.certificate_der.size())));
    EXPECT_NE(ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(other_certificate.get())), 0);
    EXPECT_EQ(&signer::demo_identity(), &signer::demo_identity());  // one per process
}

// The signer reader returns the first common name exactly as stored, spaces and NUL included. The
// card-layer reader cleans it and returns nullopt when nothing is left. Both return nullopt for a
// certificate without a common name and for DER that does not parse.
TEST(CommonNameReaders, TheEngineKeepsTheValueAndTheCardLayerCleansIt) {
    const EvpPkeyPtr key = test::make_rsa_key(1024);
    const auto two_names = test::make_certificate(key.get(), {{"O", "Org"}, {"CN", "Birinci"}, {"CN", "İkinci"}});
    const auto no_name = test::make_certificate(key.get(), {{"O", "Org"}});
    const auto padded = test::make_certificate(key.get(), {{"CN", std::string(" Ali\0 ", 6)}});
    const auto blank = test::make_certificate(key.get(), {{"CN", "   "}});
    const test::Bytes garbage{0x30, 0x03, 0x01, 0x02};

    EXPECT_EQ(signer::extract_common_name_from_cert(two_names), "Birinci");
    EXPECT_EQ(signer::extract_common_name_from_cert(no_name), std::nullopt);
    EXPECT_EQ(signer::extract_common_name_from_cert(garbage), std::nullopt);
    EXPECT_EQ(signer::extract_common_name_from_cert(padded), std::string(" Ali\0 ", 6));
    EXPECT_EQ(signer::extract_common_name_from_cert(blank), "   ");

    EXPECT_EQ(pkcs11::extract_common_name_from_cert(two_names), "Birinci");
    EXPECT_EQ(pkcs11::extract_common_name_from_cert(no_name), std::nullopt);
    EXPECT_EQ(pkcs11::extract_common_name_from_cert(garbage), std::nullopt);
    EXPECT_EQ(pkcs11::extract_common_name_from_cert(padded), "Ali");
    EXPECT_EQ(pkcs11::extract_common_name_from_cert(blank), std::nullopt);
}

// NUL bytes and invalid UTF-8 bytes are removed before trimming, so padding inside a fixed-width
// field disappears; valid multibyte characters are kept.
TEST(CleanStr, DropsInvalidBytesAndNulsThenStrips) {
    EXPECT_EQ(pkcs11::clean_str(std::string_view("ACME      \0\0\0", 13)), "ACME");
    EXPECT_EQ(pkcs11::clean_str(std::string_view("  A\0B \xff\xfe", 8)), "AB");
    EXPECT_EQ(pkcs11::clean_str("\xc3\xa7"
                                "ay"),
              "çay");
    EXPECT_EQ(pkcs11::clean_str(""), "");
}

// Known return values map to their names, and vendor-defined values to CKR_VENDOR_DEFINED plus an
// eight-digit hex offset. check throws PinError for CKR_PIN_LOCKED, Pkcs11Error for other
// failures, and nothing for CKR_OK. pin_refusal_message picks its warning from the token's PIN
// flags, and a locked PIN gets its own message.
TEST(Pkcs11Errors, NameTheFunctionAndTheReturnValueInTurkish) {
    EXPECT_EQ(pkcs11::return_value_name(CKR_PIN_INCORRECT), "CKR_PIN_INCORRECT");
    EXPECT_EQ(pkcs11::return_value_name(0x8000001F), "CKR_VENDOR_DEFINED+0x0000001F");
    EXPECT_STREQ(pkcs11::Pkcs11Error(CKR_DEVICE_ERROR, "C_Sign").what(),
                 "Akıllı kart işlemi başarısız oldu: C_Sign CKR_DEVICE_ERROR döndürdü.");
    EXPECT_THROW(pkcs11::check(CKR_PIN_LOCKED, "C_Login"), pkcs11::PinError);
    EXPECT_THROW(pkcs11::check(CKR_GENERAL_ERROR, "C_Login"), pkcs11::Pkcs11Error);
    EXPECT_NO_THROW(pkcs11::check(CKR_OK, "C_Login"));
    EXPECT_EQ(pkcs11::pin_refusal_message(CKR_PIN_INCORRECT, CKF_USER_PIN_FINAL_TRY),
              "PIN hatalı (CKR_PIN_INCORRECT). Dikkat: bir sonraki hatalı PIN girişinde kart kilitlenecek.");
    EXPECT_EQ(pkcs11::pin_refusal_message(CKR_PIN_INCORRECT, CKF_USER_PIN_COUNT_LOW),
              "PIN hatalı (CKR_PIN_INCORRECT). Dikkat: kalan PIN deneme hakkınız az.");
    EXPECT_EQ(pkcs11::pin_refusal_message(CKR_PIN_INCORRECT, CKF_USER_PIN_LOCKED),
              "PIN hatalı (CKR_PIN_INCORRECT). Kart kilitlendi; PIN'in açılması için kartı veren kuruma başvurun.");
    EXPECT_EQ(pkcs11::pin_refusal_message(CKR_PIN_LOCKED, CKF_USER_PIN_LOCKED),
              "Kartın PIN'i kilitli (CKR_PIN_LOCKED).");
}

}  // namespace
}  // namespace dorvek
