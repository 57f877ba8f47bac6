#pragma once

#include <optional>
#include <string>

#include "support/agent_process.h"
#include "support/test_pki.h"

namespace dorvek::test {

inline constexpr const char* SOFTHSM_MODULE = "/usr/lib/softhsm/libsofthsm2.so";

/// SoftHSM2 with a token store of the test's own (SOFTHSM2_CONF points at it while the
/// object lives). Tokens, keys and certificates are made with softhsm2-util and pkcs11-tool.
class SoftHsm {
public:
    SoftHsm();
    ~SoftHsm();
    SoftHsm(const SoftHsm&) = delete;
    SoftHsm& operator=(const SoftHsm&) = delete;

    /// Initialises a new token; answers its slot id.
    unsigned long init_token(const std::string& label, const std::string& pin = "1234");

    /// Imports a private key (id as hex, "" for none).
    void import_key(const std::string& token_label, EVP_PKEY* key, const std::string& id_hex,
                    const std::string& pin = "1234");

    /// Imports a certificate object (id as hex and label; "" leaves the attribute out).
    void import_certificate(const std::string& token_label, const Bytes& der, const std::string& id_hex,
                            const std::string& label, const std::string& pin = "1234");

    const std::filesystem::path& directory() const { return directory_.path(); }

private:
    void run(const std::string& command);

    TempDir directory_;
    std::optional<std::string> saved_conf_;
    int files_ = 0;
};

}  // namespace dorvek::test
