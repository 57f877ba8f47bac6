#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/openssl_handles.h"

namespace dorvek::signer {

/// The self-signed test identity used when no card is reachable: a DER certificate and
/// its private key, always handled as one pair.
struct DemoIdentity {
    std::vector<std::uint8_t> certificate_der;
    std::shared_ptr<EVP_PKEY> private_key;  ///< null when making the identity failed
};

/// Makes a new Demo identity: RSA-2048 (e 65537), subject C=TR, O=Dorvek E-Imza Test,
/// CN=Örnek İmzacı, self-issued, random positive serial, valid 365 days from now,
/// SHA-256 with RSA, no extensions. On failure logs the error and answers an empty pair.
DemoIdentity create_demo_certificate();

/// The process's Demo identity, made at first use and the same for every later caller,
/// so that the engine's embedded certificate and the card layer's demo signature match.
const DemoIdentity& demo_identity();

}  // namespace dorvek::signer
