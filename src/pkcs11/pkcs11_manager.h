#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "common/secret_text.h"
#include "pkcs11/card_operations.h"
#include "pkcs11/cryptoki_module.h"
#include "pkcs11/driver_scan.h"

namespace dorvek::pkcs11 {

/// The smart-card layer: the modules found on this machine, the certificates on their
/// tokens, and RSA signatures made on the card (or with the Demo identity when no module
/// path is given). Safe to use from several threads at once.
class PKCS11Manager {
public:
    /// Scans this machine's driver locations; the Cryptoki calls run in the card helper
    /// process when it is installed beside the program.
    PKCS11Manager();
    /// Scans the given locations as the given operating system (tests); the Cryptoki calls
    /// run through `card_operations`, in this process when none are given.
    PKCS11Manager(std::string os_name, const DriverScanSettings& settings,
                  std::shared_ptr<const CardOperations> card_operations = nullptr);

    const std::string& os_name() const noexcept { return os_name_; }
    const std::vector<std::string>& detected_libs() const noexcept { return detected_libs_; }

    /// Certificate entries of every token, or the demo entry alone; never fails.
    Record list_certificates() const;

    /// The DER bytes of the certificate with `cert_id` (its CKA_ID) on the slot, else of the
    /// slot's first certificate; nothing when none can be read. Never fails.
    std::optional<Bytes> get_certificate_bytes(CK_SLOT_ID slot_id = 0,
                                               const std::optional<std::string>& lib_path = std::nullopt,
                                               const std::optional<Bytes>& cert_id = std::nullopt) const;

    /// As get_certificate_bytes, with the certificate's CKA_ID: the engine passes it on to
    /// sign_digest, so the key that signs is the embedded certificate's even when the module
    /// lists a token's objects in another order the next time.
    std::optional<CardCertificate> read_certificate(CK_SLOT_ID slot_id = 0,
                                                    const std::optional<std::string>& lib_path = std::nullopt,
                                                    const std::optional<Bytes>& cert_id = std::nullopt) const;

    /// An RSASSA-PKCS1-v1_5 signature over a SHA-256 digest: on the card after one login,
    /// with the private key whose CKA_ID is `cert_id` (else the id of the slot's first
    /// certificate; else the first key), or with the Demo identity when `lib_path` is not a
    /// usable scanned module. Throws on failure, after logging it.
    Bytes sign_digest(CK_SLOT_ID slot_id, const SecretText& pin, const Bytes& digest_sha256,
                      const std::optional<std::string>& lib_path = std::nullopt,
                      const std::optional<Bytes>& cert_id = std::nullopt) const;

    /// The entry that stands for the Demo identity.
    static Record demo_entry();

private:
    bool is_detected(const std::string& path) const;

    std::string os_name_;
    std::vector<std::string> detected_libs_;
    std::shared_ptr<const CardOperations> card_operations_;
};

}  // namespace dorvek::pkcs11
