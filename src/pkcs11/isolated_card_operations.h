#pragma once

#include <memory>
#include <string>

#include "pkcs11/card_operations.h"

namespace dorvek::pkcs11 {

/// Runs every call in a card helper process of its own, so a module that crashes or
/// corrupts memory inside a Cryptoki call takes only that call down with it. The failures
/// the module reports come back with their own types and messages.
class IsolatedCardOperations final : public CardOperations {
public:
    explicit IsolatedCardOperations(std::string helper_program);

    Record list_module(const std::string& lib_path) const override;
    std::optional<CardCertificate> read_certificate(const std::string& lib_path, CK_SLOT_ID slot_id,
                                                    const std::optional<Bytes>& cert_id) const override;
    Bytes sign_digest(const std::string& lib_path, CK_SLOT_ID slot_id, const SecretText& pin,
                      const Bytes& digest_sha256, const std::optional<Bytes>& cert_id) const override;

    const std::string& helper_program() const noexcept { return helper_program_; }

private:
    std::string helper_program_;
};

/// Where the Cryptoki calls of this program run: in the card helper beside the program when
/// it is there, else in this process (logged once at start).
std::shared_ptr<const CardOperations> default_card_operations();

}  // namespace dorvek::pkcs11
