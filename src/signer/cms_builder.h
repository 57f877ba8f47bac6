#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace dorvek::signer {

using ByteVector = std::vector<std::uint8_t>;

/// Produces the raw RSA PKCS#1 v1.5 value over the given DER signed attributes (the
/// signer hashes them with SHA-256 itself, or signs nothing on a dry run).
using RawSigner = std::function<ByteVector(const ByteVector& signed_attributes_der)>;

/// A detached CMS SignedData (RFC 5652) for PAdES baseline B-B: SHA-256, signed attributes
/// content-type, message-digest and signing-certificate-v2, the signer's certificate
/// embedded without chain, no signing time. The raw value comes from `raw_signer`; the
/// private key never passes through here.
ByteVector build_detached_cms(const ByteVector& certificate_der, const ByteVector& content_digest_sha256,
                              const RawSigner& raw_signer);

}  // namespace dorvek::signer
