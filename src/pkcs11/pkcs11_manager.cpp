/*
 * Gives the program one object for listing card certificates, reading one and signing a SHA-256
 * digest. The constructor scans once for module files and keeps that list, and each call accepts
 * only paths from it. The Cryptoki work goes to a CardOperations implementation, by default the
 * one default_card_operations picks. A demo identity fills the gaps: a fixed entry when no module
 * lists anything, and a software RSA signature when signing is given no usable module path.
 */
#include "pkcs11/pkcs11_manager.h"

#include <openssl/rsa.h>

#include <algorithm>
#include <filesystem>

#include "common/logging.h"
#include "common/openssl_handles.h"
#include "common/traced_error.h"
#include "pkcs11/isolated_card_operations.h"
#include "pkcs11/pkcs11_error.h"
#include "signer/demo_identity.h"

namespace dorvek::pkcs11 {
namespace {

std::shared_ptr<spdlog::logger> log() {
    return get_logger(LOGGER_PKCS11);
}

bool file_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// EVP_PKEY_sign runs twice: first with a null buffer to learn the maximum length, then to sign;
// the written length may be smaller, hence the resize.
Bytes sign_with_demo_identity(const Bytes& digest) {
    const auto& key = signer::demo_identity().private_key;
    if (!key) throw TracedError("Test kimliğinin özel anahtarı oluşturulamadı.");
    const Bytes input = sha256_digest_info(digest);
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::size_t length = 0;
    // No signature digest is set: the DigestInfo is signed as it is, with type-1 padding,
    // exactly like CKM_RSA_PKCS on a card.
    if (!context || EVP_PKEY_sign_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_sign(context.get(), nullptr, &length, input.data(), input.size()) <= 0) {
        throw TracedError("Test imzası hazırlanamadı: " + drain_openssl_errors());
    }
    Bytes signature(length);
    if (EVP_PKEY_sign(context.get(), signature.data(), &length, input.data(), input.size()) <= 0) {
        throw TracedError("Test imzası oluşturulamadı: " + drain_openssl_errors());
    }
    signature.resize(length);
    return signature;
}

}  // namespace

// Scans for the running operating system with the real tables and lets default_card_operations
// choose where card calls run.
PKCS11Manager::PKCS11Manager() : PKCS11Manager(current_os_name(), DriverScanSettings{}, default_card_operations()) {}

// The driver scan runs here, once per manager, so modules installed later are seen only by a new
// manager.
PKCS11Manager::PKCS11Manager(std::string os_name, const DriverScanSettings& settings,
                             std::shared_ptr<const CardOperations> card_operations)
    : os_name_(std::move(os_name)),
      detected_libs_(scan_available_libraries(os_name_, settings)),
      card_operations_(card_operations ? std::move(card_operations)
                                       : std::make_shared<const InProcessCardOperations>()) {}

Record PKCS11Manager::demo_entry() {
    Record entry;
    entry["slot_id"] = 0;
    // A null lib_path marks that the entry comes from no module.
    entry["lib_path"] = nullptr;
    entry["label"] = "Örnek İmzacı (Test E-İmza Sertifikası)";
    entry["token_label"] = "Dorvek E-Imza Test Token";
    entry["manufacturer"] = "Dorvek Test CA";
    entry["cert_id_hex"] = "01";
    entry["is_demo"] = true;
    return entry;
}

bool PKCS11Manager::is_detected(const std::string& path) const {
    // Exact string comparison, so the same file spelled differently is not recognised.
    return std::ranges::find(detected_libs_, path) != detected_libs_.end();
}

Record PKCS11Manager::list_certificates() const {
    Record entries = Record::array();
    for (const std::string& lib_path : detected_libs_) {
        // A module that fails to list is logged at debug level and skipped, so one broken driver
        // does not hide the others.
        try {
            for (auto& entry : card_operations_->list_module(lib_path)) entries.push_back(std::move(entry));
        } catch (const std::exception& failure) {
            log()->debug("Sürücü yüklenirken hata ({}): {}", lib_path, failure.what());
        }
    }
    // The demo entry appears only when no module yielded any entry, including when no module was
    // detected.
    if (entries.empty()) entries.push_back(demo_entry());
    return entries;
}

std::optional<Bytes> PKCS11Manager::get_certificate_bytes(CK_SLOT_ID slot_id,
                                                          const std::optional<std::string>& lib_path,
                                                          const std::optional<Bytes>& cert_id) const {
    auto certificate = read_certificate(slot_id, lib_path, cert_id);
    if (!certificate) return std::nullopt;
    return std::move(certificate->der);
}

std::optional<CardCertificate> PKCS11Manager::read_certificate(CK_SLOT_ID slot_id,
                                                               const std::optional<std::string>& lib_path,
                                                               const std::optional<Bytes>& cert_id) const {
    std::string path;
    // An absent or undetected lib_path falls back to the first detected module, and slot_id and
    // cert_id are then applied to that module.
    if (lib_path && is_detected(*lib_path)) {
        path = *lib_path;
    } else if (!detected_libs_.empty()) {
        path = detected_libs_.front();
    }
    // The file is checked again because it may have been removed since the scan.
    if (path.empty() || !file_exists(path)) return std::nullopt;
    try {
        return card_operations_->read_certificate(path, slot_id, cert_id);
    } catch (const std::exception& failure) {
        // Read failures are logged and turned into nullopt, the same result as a card without a
        // certificate.
        log()->warn("Sertifika baytları okunamadı: {}", failure.what());
        return std::nullopt;
    }
}

Bytes PKCS11Manager::sign_digest(CK_SLOT_ID slot_id, const SecretText& pin, const Bytes& digest_sha256,
                                 const std::optional<std::string>& lib_path,
                                 const std::optional<Bytes>& cert_id) const {
    // Any unusable path signs with the demo identity, and the PIN goes unused in that case.
    if (!lib_path || lib_path->empty() || !is_detected(*lib_path) || !file_exists(*lib_path)) {
        return sign_with_demo_identity(digest_sha256);
    }
    try {
        return card_operations_->sign_digest(*lib_path, slot_id, pin, digest_sha256, cert_id);
    } catch (...) {
        log_current_failure(*log(), spdlog::level::err, "PKCS11 İmzalama Hatası: " + current_failure_text());
        throw;
    }
}

}  // namespace dorvek::pkcs11
