#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pkcs11/card_operations.h"

namespace dorvek::pkcs11 {

class CardHelperProcess;

/// Runs the calls in card helper processes, one module per process, so a module that
/// crashes or corrupts memory inside a Cryptoki call takes only that call down with it. A
/// helper that answered is kept for the module's next call (it ends by itself after a while
/// without one); calls that overlap get helpers of their own. The failures the module
/// reports come back with their own types and messages.
class IsolatedCardOperations final : public CardOperations {
public:
    /// `helper_idle_limit`: how long a kept helper waits for its module's next call.
    explicit IsolatedCardOperations(std::string helper_program,
                                    std::chrono::milliseconds helper_idle_limit = std::chrono::minutes(1));
    ~IsolatedCardOperations() override;

    Record list_module(const std::string& lib_path) const override;
    std::optional<CardCertificate> read_certificate(const std::string& lib_path, CK_SLOT_ID slot_id,
                                                    const std::optional<Bytes>& cert_id) const override;
    Bytes sign_digest(const std::string& lib_path, CK_SLOT_ID slot_id, const SecretText& pin,
                      const Bytes& digest_sha256, const std::optional<Bytes>& cert_id) const override;

private:
    /// The helper's answer to one request, or the failure it reported thrown again here.
    Record exchange(const std::string& lib_path, std::string request) const;
    std::unique_ptr<CardHelperProcess> idle_helper(const std::string& lib_path) const;
    void keep_idle(const std::string& lib_path, std::unique_ptr<CardHelperProcess> helper) const;

    std::string helper_program_;
    std::chrono::milliseconds helper_idle_limit_;
    mutable std::mutex idle_mutex_;
    mutable std::map<std::string, std::vector<std::unique_ptr<CardHelperProcess>>> idle_;
};

/// Where the Cryptoki calls of this program run: in the card helper beside the program when
/// it is there, else in this process (logged once at start).
std::shared_ptr<const CardOperations> default_card_operations();

}  // namespace dorvek::pkcs11
