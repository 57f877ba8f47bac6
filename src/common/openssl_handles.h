/*
 * Owning pointer aliases for OpenSSL objects, each released through its matching OpenSSL free
 * function, plus a helper that turns the OpenSSL error queue into text.
 */
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace dorvek {

// The free function is a template argument, so the deleter is an empty type and carries no
// function pointer for each handle.
template <auto Free>
struct OpenSslDeleter {
    template <typename T>
    void operator()(T* handle) const noexcept {
        Free(handle);
    }
};

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslDeleter<EVP_PKEY_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, OpenSslDeleter<X509_NAME_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter<BN_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO_free_all>>;

/// The OpenSSL error queue as text ("error:...; error:..."), emptied; "" when empty.
std::string drain_openssl_errors();

}  // namespace dorvek
