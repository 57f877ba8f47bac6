#include "signer/signing_platform.h"

#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include "common/logging.h"

namespace dorvek::signer {

std::atomic<bool> PADES_PLATFORM_AVAILABLE{false};

void load_signing_platform() {
    const auto log = get_logger(LOGGER_SIGNER);
    // The OpenSSL library found at run time must be the major version the engine was built for.
    if (OPENSSL_version_major() != OPENSSL_VERSION_MAJOR) {
        log->warn("PAdES imza kütüphanesi yüklenemedi: OpenSSL {} bekleniyordu, {} bulundu.", OPENSSL_VERSION_MAJOR,
                  OPENSSL_version_major());
        return;
    }
    PADES_PLATFORM_AVAILABLE = true;
    log->info("PAdES imza kütüphanesi başarıyla yüklendi.");
}

}  // namespace dorvek::signer
