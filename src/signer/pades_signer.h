#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/secret_text.h"
#include "pkcs11/pkcs11_manager.h"
#include "signer/cms_builder.h"

namespace dorvek::signer {

/// The card adapter: makes the raw RSA value of a signature through sign_digest, with the
/// key of the embedded certificate.
class PKCS11CardSigner {
public:
    PKCS11CardSigner(const pkcs11::PKCS11Manager& pkcs11_mgr, CK_SLOT_ID slot_id, const SecretText& pin,
                     std::optional<std::string> lib_path, std::optional<pkcs11::Bytes> cert_id);

    /// The raw value over the SHA-256 of `data` (the DER signed attributes), whatever digest
    /// name is given; a dry run answers 256 zero bytes without touching the card.
    ByteVector sign_raw(const ByteVector& data, const std::string& digest_name = "sha256", bool dry_run = false) const;

private:
    const pkcs11::PKCS11Manager& pkcs11_mgr_;
    CK_SLOT_ID slot_id_;
    const SecretText& pin_;
    std::optional<std::string> lib_path_;
    std::optional<pkcs11::Bytes> cert_id_;
};

/// What a signing request asks of the engine.
struct SigningOptions {
    CK_SLOT_ID slot_id = 0;
    std::optional<std::string> lib_path;
    std::optional<pkcs11::Bytes> cert_id;  ///< the chosen entry's CKA_ID, when the caller sent it
    std::string cert_label = "E-İmza Sertifikası";
    nlohmann::json stamps_data;  ///< null or a list of Stamp placement records
    int page_number = -1;        ///< the default single stamp only
    double x_percent = 68;
    double y_percent = 80;
    std::optional<double> w_percent;
    std::optional<double> h_percent;
};

/// The signing engine: one visible PAdES signature per stamp, each in its own incremental
/// revision; the fallback writer over the unchanged input when that path fails for a reason
/// other than the card refusing the PIN or lacking a key.
class PAdESSigner {
public:
    using Clock = std::function<std::time_t()>;

    explicit PAdESSigner(std::shared_ptr<const pkcs11::PKCS11Manager> pkcs11_mgr = nullptr, Clock clock = nullptr);

    std::string sign_pdf_pades(const std::string& pdf_bytes, const SecretText& pin, const SigningOptions& options);

    /// The same, taking over the document's memory: the revisions are appended to it in
    /// place (the input's bytes stay the first bytes of the result).
    std::string sign_pdf_pades(std::string&& pdf_bytes, const SecretText& pin, const SigningOptions& options);

    /// The contact information written into every signature.
    static std::string contact_info();

private:
    /// Appends one revision per stamp to `document`; on failure it may hold part of them.
    void sign_with_platform(std::string& document, const nlohmann::json& stamps, const ByteVector& certificate_der,
                            const std::string& display_name, const PKCS11CardSigner& card_signer,
                            std::time_t now) const;

    std::shared_ptr<const pkcs11::PKCS11Manager> pkcs11_mgr_;
    Clock clock_;
};

}  // namespace dorvek::signer
