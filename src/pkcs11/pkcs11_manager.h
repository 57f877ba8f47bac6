#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "common/secret_text.h"
#include "pkcs11/cryptoki_module.h"
#include "pkcs11/driver_scan.h"

namespace dorvek::pkcs11 {

/// The DER header of a SHA-256 DigestInfo up to the digest (RFC 8017, 9.2 note 1).
inline constexpr std::uint8_t SHA256_DIGEST_INFO_PREFIX[19] = {
    0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

/// A certificate as read from a token, with the CKA_ID that names its key.
struct CardCertificate {
    Bytes der;
    Bytes id;
};

/// The smart-card layer: the modules found on this machine, the certificates on their
/// tokens, and RSA signatures made on the card (or with the Demo identity when no module
/// path is given). Safe to use from several threads at once.
class PKCS11Manager {
public:
    /// Scans this machine's driver locations.
    PKCS11Manager();
    /// Scans the given locations as the given operating system (tests).
    PKCS11Manager(std::string os_name, const DriverScanSettings& settings);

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
    void list_module(const std::string& lib_path, Record& entries) const;
    Bytes sign_on_card(CK_SLOT_ID slot_id, const SecretText& pin, const Bytes& digest, const std::string& lib_path,
                       const std::optional<Bytes>& cert_id) const;

    std::string os_name_;
    std::vector<std::string> detected_libs_;
};

/// The 51-byte DigestInfo of a SHA-256 digest.
Bytes sha256_digest_info(const Bytes& digest_sha256);

}  // namespace dorvek::pkcs11
