#pragma once

#include <atomic>

namespace dorvek::signer {

/// Whether the PDF signing facilities can be used; set once by load_signing_platform.
extern std::atomic<bool> PADES_PLATFORM_AVAILABLE;

/// Makes the engine ready: its facilities (qpdf, OpenSSL) are linked into the agent, so
/// this only confirms them, sets PADES_PLATFORM_AVAILABLE and logs the outcome.
void load_signing_platform();

}  // namespace dorvek::signer
