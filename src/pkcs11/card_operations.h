#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/json_writer.h"
#include "common/secret_text.h"
#include "pkcs11/cryptoki_module.h"

namespace dorvek::pkcs11 {

/// The DER header of a SHA-256 DigestInfo up to the digest (RFC 8017, 9.2 note 1).
inline constexpr std::uint8_t SHA256_DIGEST_INFO_PREFIX[19] = {
    0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

/// A certificate as read from a token, with the CKA_ID that names its key.
struct CardCertificate {
    Bytes der;
    Bytes id;
};

/// The work done through one module file: every call loads the module, opens its own
/// sessions and leaves nothing behind. The manager decides which module and logs; these
/// calls only throw.
class CardOperations {
public:
    virtual ~CardOperations() = default;

    /// The certificate entries of every token the module shows. Throws when the module
    /// cannot be used at all; a slot or an object that cannot be read is left out.
    virtual Record list_module(const std::string& lib_path) const = 0;

    /// The certificate with `cert_id` on the slot (the first slot when `slot_id` is not one
    /// of them), else the slot's first certificate; nothing when there is no slot or no
    /// certificate. Throws on failures.
    virtual std::optional<CardCertificate> read_certificate(const std::string& lib_path, CK_SLOT_ID slot_id,
                                                            const std::optional<Bytes>& cert_id) const = 0;

    /// An RSASSA-PKCS1-v1_5 signature over the SHA-256 digest, made on the token after one
    /// login. Throws PinError, NoPrivateKeyError, Pkcs11Error, ModuleLoadError.
    virtual Bytes sign_digest(const std::string& lib_path, CK_SLOT_ID slot_id, const SecretText& pin,
                              const Bytes& digest_sha256, const std::optional<Bytes>& cert_id) const = 0;
};

/// Calls the module inside this process.
class InProcessCardOperations final : public CardOperations {
public:
    Record list_module(const std::string& lib_path) const override;
    std::optional<CardCertificate> read_certificate(const std::string& lib_path, CK_SLOT_ID slot_id,
                                                    const std::optional<Bytes>& cert_id) const override;
    Bytes sign_digest(const std::string& lib_path, CK_SLOT_ID slot_id, const SecretText& pin,
                      const Bytes& digest_sha256, const std::optional<Bytes>& cert_id) const override;
};

/// The 51-byte DigestInfo of a SHA-256 digest.
Bytes sha256_digest_info(const Bytes& digest_sha256);

}  // namespace dorvek::pkcs11
