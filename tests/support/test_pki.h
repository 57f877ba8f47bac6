#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/openssl_handles.h"

namespace dorvek::test {

using Bytes = std::vector<std::uint8_t>;

/// A fresh RSA key.
EvpPkeyPtr make_rsa_key(int bits = 2048);

/// A self-signed DER certificate for `key` with the given subject attributes, in order
/// (short names such as "CN", "O", "C"; values in UTF-8). An empty subject is allowed.
Bytes make_certificate(EVP_PKEY* key, const std::vector<std::pair<std::string, std::string>>& subject);

/// Writes the key as unencrypted PEM (PKCS#8).
void write_private_key_pem(EVP_PKEY* key, const std::filesystem::path& path);

void write_bytes(const std::filesystem::path& path, const Bytes& bytes);

/// Whether `signature` is an RSASSA-PKCS1-v1_5 SHA-256 signature of `data` by the
/// certificate's key.
bool verifies_with_certificate(const Bytes& certificate_der, const std::string& data, const Bytes& signature);

Bytes sha256(const std::string& data);

}  // namespace dorvek::test
