#pragma once

#include <string>
#include <string_view>

#include "common/traced_error.h"
#include "pkcs11/cryptoki.h"

namespace dorvek::pkcs11 {

/// The symbolic name of a return value ("CKR_PIN_INCORRECT"), or its hexadecimal form.
std::string return_value_name(CK_RV rv);

/// Thrown when a Cryptoki function answers anything but CKR_OK. The message is a Turkish
/// sentence that names the function and the return value; it never holds a PIN.
class Pkcs11Error : public TracedError {
public:
    Pkcs11Error(CK_RV rv, std::string_view function);
    Pkcs11Error(CK_RV rv, std::string_view function, const std::string& message);

    CK_RV rv() const noexcept { return rv_; }
    const std::string& function() const noexcept { return function_; }

private:
    CK_RV rv_;
    std::string function_;
};

/// Thrown when the token refuses the PIN (wrong, locked, invalid, out of length range,
/// expired), so callers can tell the user that the PIN is the problem.
class PinError : public Pkcs11Error {
public:
    using Pkcs11Error::Pkcs11Error;
};

/// Thrown for failures around Cryptoki: a module file that does not load, or one that is
/// not a PKCS#11 module.
class ModuleLoadError : public TracedError {
public:
    using TracedError::TracedError;
};

/// Thrown when the token holds no private key to sign with.
class NoPrivateKeyError : public TracedError {
public:
    NoPrivateKeyError();
};

/// Thrown when the card's certificate cannot be read from the module that is to sign: a
/// signature by the card's key under any other certificate would not verify.
class NoCertificateError : public TracedError {
public:
    NoCertificateError();
};

/// Thrown when the process that ran a module's call ended without an answer (a crash inside
/// the module); `how` is the signal's name or the exit code.
class ModuleCrashError : public TracedError {
public:
    explicit ModuleCrashError(const std::string& how);
};

bool is_pin_refusal(CK_RV rv) noexcept;

/// Throws Pkcs11Error (PinError for PIN refusals) unless `rv` is CKR_OK.
void check(CK_RV rv, std::string_view function);

/// The user-facing text of a PIN refusal, with what the token's flags tell after it.
std::string pin_refusal_message(CK_RV rv, CK_FLAGS token_flags_after);

}  // namespace dorvek::pkcs11
