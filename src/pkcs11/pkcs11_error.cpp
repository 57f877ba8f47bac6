/*
 * Turns Cryptoki return values into thrown errors with readable messages. check is the entry
 * point: CKR_OK passes, PIN refusals become PinError and anything else becomes Pkcs11Error. The
 * text comes from return_value_name, which looks a value up in a fixed table or falls back to
 * hexadecimal, combined by default_message or by pin_refusal_message. pin_refusal_message can also
 * take token flags read after a refusal and add a note about the remaining PIN tries; the
 * constructors pass no flags.
 */
#include "pkcs11/pkcs11_error.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace dorvek::pkcs11 {
namespace {

// Searched front to back by return_value_name, and the first matching value wins.
constexpr std::array<std::pair<CK_RV, const char*>, 87> RETURN_VALUE_NAMES{{
    {CKR_OK, "CKR_OK"},
    {CKR_CANCEL, "CKR_CANCEL"},
    {CKR_HOST_MEMORY, "CKR_HOST_MEMORY"},
    {CKR_SLOT_ID_INVALID, "CKR_SLOT_ID_INVALID"},
    {CKR_GENERAL_ERROR, "CKR_GENERAL_ERROR"},
    {CKR_FUNCTION_FAILED, "CKR_FUNCTION_FAILED"},
    {CKR_ARGUMENTS_BAD, "CKR_ARGUMENTS_BAD"},
    {CKR_NO_EVENT, "CKR_NO_EVENT"},
    {CKR_NEED_TO_CREATE_THREADS, "CKR_NEED_TO_CREATE_THREADS"},
    {CKR_CANT_LOCK, "CKR_CANT_LOCK"},
    {CKR_ATTRIBUTE_READ_ONLY, "CKR_ATTRIBUTE_READ_ONLY"},
    {CKR_ATTRIBUTE_SENSITIVE, "CKR_ATTRIBUTE_SENSITIVE"},
    {CKR_ATTRIBUTE_TYPE_INVALID, "CKR_ATTRIBUTE_TYPE_INVALID"},
    {CKR_ATTRIBUTE_VALUE_INVALID, "CKR_ATTRIBUTE_VALUE_INVALID"},
    {CKR_ACTION_PROHIBITED, "CKR_ACTION_PROHIBITED"},
    {CKR_DATA_INVALID, "CKR_DATA_INVALID"},
    {CKR_DATA_LEN_RANGE, "CKR_DATA_LEN_RANGE"},
    {CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR"},
    {CKR_DEVICE_MEMORY, "CKR_DEVICE_MEMORY"},
    {CKR_DEVICE_REMOVED, "CKR_DEVICE_REMOVED"},
    {CKR_ENCRYPTED_DATA_INVALID, "CKR_ENCRYPTED_DATA_INVALID"},
    {CKR_ENCRYPTED_DATA_LEN_RANGE, "CKR_ENCRYPTED_DATA_LEN_RANGE"},
    {CKR_FUNCTION_CANCELED, "CKR_FUNCTION_CANCELED"},
    {CKR_FUNCTION_NOT_PARALLEL, "CKR_FUNCTION_NOT_PARALLEL"},
    {CKR_FUNCTION_NOT_SUPPORTED, "CKR_FUNCTION_NOT_SUPPORTED"},
    {CKR_KEY_HANDLE_INVALID, "CKR_KEY_HANDLE_INVALID"},
    {CKR_KEY_SIZE_RANGE, "CKR_KEY_SIZE_RANGE"},
    {CKR_KEY_TYPE_INCONSISTENT, "CKR_KEY_TYPE_INCONSISTENT"},
    {CKR_KEY_NOT_NEEDED, "CKR_KEY_NOT_NEEDED"},
    {CKR_KEY_CHANGED, "CKR_KEY_CHANGED"},
    {CKR_KEY_NEEDED, "CKR_KEY_NEEDED"},
    {CKR_KEY_INDIGESTIBLE, "CKR_KEY_INDIGESTIBLE"},
    {CKR_KEY_FUNCTION_NOT_PERMITTED, "CKR_KEY_FUNCTION_NOT_PERMITTED"},
    {CKR_KEY_NOT_WRAPPABLE, "CKR_KEY_NOT_WRAPPABLE"},
    {CKR_KEY_UNEXTRACTABLE, "CKR_KEY_UNEXTRACTABLE"},
    {CKR_MECHANISM_INVALID, "CKR_MECHANISM_INVALID"},
    {CKR_MECHANISM_PARAM_INVALID, "CKR_MECHANISM_PARAM_INVALID"},
    {CKR_OBJECT_HANDLE_INVALID, "CKR_OBJECT_HANDLE_INVALID"},
    {CKR_OPERATION_ACTIVE, "CKR_OPERATION_ACTIVE"},
    {CKR_OPERATION_NOT_INITIALIZED, "CKR_OPERATION_NOT_INITIALIZED"},
    {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT"},
    {CKR_PIN_INVALID, "CKR_PIN_INVALID"},
    {CKR_PIN_LEN_RANGE, "CKR_PIN_LEN_RANGE"},
    {CKR_PIN_EXPIRED, "CKR_PIN_EXPIRED"},
    {CKR_PIN_LOCKED, "CKR_PIN_LOCKED"},
    {CKR_SESSION_CLOSED, "CKR_SESSION_CLOSED"},
    {CKR_SESSION_COUNT, "CKR_SESSION_COUNT"},
    {CKR_SESSION_HANDLE_INVALID, "CKR_SESSION_HANDLE_INVALID"},
    {CKR_SESSION_PARALLEL_NOT_SUPPORTED, "CKR_SESSION_PARALLEL_NOT_SUPPORTED"},
    {CKR_SESSION_READ_ONLY, "CKR_SESSION_READ_ONLY"},
    {CKR_SESSION_EXISTS, "CKR_SESSION_EXISTS"},
    {CKR_SESSION_READ_ONLY_EXISTS, "CKR_SESSION_READ_ONLY_EXISTS"},
    {CKR_SESSION_READ_WRITE_SO_EXISTS, "CKR_SESSION_READ_WRITE_SO_EXISTS"},
    {CKR_SIGNATURE_INVALID, "CKR_SIGNATURE_INVALID"},
    {CKR_SIGNATURE_LEN_RANGE, "CKR_SIGNATURE_LEN_RANGE"},
    {CKR_TEMPLATE_INCOMPLETE, "CKR_TEMPLATE_INCOMPLETE"},
    {CKR_TEMPLATE_INCONSISTENT, "CKR_TEMPLATE_INCONSISTENT"},
    {CKR_TOKEN_NOT_PRESENT, "CKR_TOKEN_NOT_PRESENT"},
    {CKR_TOKEN_NOT_RECOGNIZED, "CKR_TOKEN_NOT_RECOGNIZED"},
    {CKR_TOKEN_WRITE_PROTECTED, "CKR_TOKEN_WRITE_PROTECTED"},
    {CKR_UNWRAPPING_KEY_HANDLE_INVALID, "CKR_UNWRAPPING_KEY_HANDLE_INVALID"},
    {CKR_UNWRAPPING_KEY_SIZE_RANGE, "CKR_UNWRAPPING_KEY_SIZE_RANGE"},
    {CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT, "CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT"},
    {CKR_USER_ALREADY_LOGGED_IN, "CKR_USER_ALREADY_LOGGED_IN"},
    {CKR_USER_NOT_LOGGED_IN, "CKR_USER_NOT_LOGGED_IN"},
    {CKR_USER_PIN_NOT_INITIALIZED, "CKR_USER_PIN_NOT_INITIALIZED"},
    {CKR_USER_TYPE_INVALID, "CKR_USER_TYPE_INVALID"},
    {CKR_USER_ANOTHER_ALREADY_LOGGED_IN, "CKR_USER_ANOTHER_ALREADY_LOGGED_IN"},
    {CKR_USER_TOO_MANY_TYPES, "CKR_USER_TOO_MANY_TYPES"},
    {CKR_WRAPPED_KEY_INVALID, "CKR_WRAPPED_KEY_INVALID"},
    {CKR_WRAPPED_KEY_LEN_RANGE, "CKR_WRAPPED_KEY_LEN_RANGE"},
    {CKR_WRAPPING_KEY_HANDLE_INVALID, "CKR_WRAPPING_KEY_HANDLE_INVALID"},
    {CKR_WRAPPING_KEY_SIZE_RANGE, "CKR_WRAPPING_KEY_SIZE_RANGE"},
    {CKR_WRAPPING_KEY_TYPE_INCONSISTENT, "CKR_WRAPPING_KEY_TYPE_INCONSISTENT"},
    {CKR_RANDOM_SEED_NOT_SUPPORTED, "CKR_RANDOM_SEED_NOT_SUPPORTED"},
    {CKR_RANDOM_NO_RNG, "CKR_RANDOM_NO_RNG"},
    {CKR_DOMAIN_PARAMS_INVALID, "CKR_DOMAIN_PARAMS_INVALID"},
    {CKR_BUFFER_TOO_SMALL, "CKR_BUFFER_TOO_SMALL"},
    {CKR_SAVED_STATE_INVALID, "CKR_SAVED_STATE_INVALID"},
    {CKR_INFORMATION_SENSITIVE, "CKR_INFORMATION_SENSITIVE"},
    {CKR_STATE_UNSAVEABLE, "CKR_STATE_UNSAVEABLE"},
    {CKR_CRYPTOKI_NOT_INITIALIZED, "CKR_CRYPTOKI_NOT_INITIALIZED"},
    {CKR_CRYPTOKI_ALREADY_INITIALIZED, "CKR_CRYPTOKI_ALREADY_INITIALIZED"},
    {CKR_MUTEX_BAD, "CKR_MUTEX_BAD"},
    {CKR_MUTEX_NOT_LOCKED, "CKR_MUTEX_NOT_LOCKED"},
    {CKR_FUNCTION_REJECTED, "CKR_FUNCTION_REJECTED"},
    {CKR_VENDOR_DEFINED, "CKR_VENDOR_DEFINED"},
}};

// Eight upper-case hex digits, zero-padded: 0x123 becomes "0x00000123".
std::string hex_value(CK_RV rv) {
    return fmt::format("0x{:08X}", rv);
}

// Three cases get their own wording and all others share a general sentence; every variant names
// the function and the symbolic value, so the log shows which call failed.
std::string default_message(CK_RV rv, std::string_view function) {
    const std::string name = return_value_name(rv);
    switch (rv) {
        case CKR_TOKEN_NOT_PRESENT:
        // Both card-absent return values share one message.
        case CKR_DEVICE_REMOVED: return fmt::format("Akıllı kart veya token takılı değil ({} {}).", function, name);
        case CKR_SLOT_ID_INVALID: return fmt::format("Kart okuyucu (slot) bulunamadı ({} {}).", function, name);
        case CKR_USER_NOT_LOGGED_IN:
            return fmt::format("Kart oturumu açılmadan işlem yapılamaz ({} {}).", function, name);
        default: return fmt::format("Akıllı kart işlemi başarısız oldu: {} {} döndürdü.", function, name);
    }
}

}  // namespace

// A value found in the table returns its name. Otherwise, example: CKR_VENDOR_DEFINED + 5 gives
// "CKR_VENDOR_DEFINED+0x00000005", while an unlisted value below CKR_VENDOR_DEFINED is shown as
// plain hex.
std::string return_value_name(CK_RV rv) {
    for (const auto& [value, name] : RETURN_VALUE_NAMES) {
        if (value == rv) return name;
    }
    // The >= test guarantees that the subtraction cannot wrap.
    if (rv >= CKR_VENDOR_DEFINED) return "CKR_VENDOR_DEFINED+" + hex_value(rv - CKR_VENDOR_DEFINED);
    return hex_value(rv);
}

// These five values mark the PIN itself as refused, and check uses this test to choose PinError.
bool is_pin_refusal(CK_RV rv) noexcept {
    return rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LOCKED || rv == CKR_PIN_INVALID || rv == CKR_PIN_LEN_RANGE ||
           rv == CKR_PIN_EXPIRED;
}

// Builds the sentence for the return value, then appends at most one note derived from the flags.
std::string pin_refusal_message(CK_RV rv, CK_FLAGS flags) {
    std::string message;
    switch (rv) {
        case CKR_PIN_INCORRECT: message = "PIN hatalı (CKR_PIN_INCORRECT)."; break;
        case CKR_PIN_LOCKED: message = "Kartın PIN'i kilitli (CKR_PIN_LOCKED)."; break;
        case CKR_PIN_INVALID: message = "PIN geçersiz karakterler içeriyor (CKR_PIN_INVALID)."; break;
        case CKR_PIN_LEN_RANGE: message = "PIN uzunluğu kartın kabul ettiği aralıkta değil (CKR_PIN_LEN_RANGE)."; break;
        case CKR_PIN_EXPIRED: message = "PIN'in süresi dolmuş (CKR_PIN_EXPIRED)."; break;
        // Reached only for values that is_pin_refusal does not list, named through
        // return_value_name.
        default: message = "PIN kabul edilmedi (" + return_value_name(rv) + ").";
    }
    // The lock note is skipped for CKR_PIN_LOCKED, whose sentence already says so, and final-try
    // beats count-low. Example: CKR_PIN_INCORRECT with both CKF_USER_PIN_FINAL_TRY and
    // CKF_USER_PIN_COUNT_LOW gives the wrong-PIN sentence plus only the next-wrong-entry-locks
    // warning.
    if (rv != CKR_PIN_LOCKED && (flags & CKF_USER_PIN_LOCKED) != 0) {
        message += " Kart kilitlendi; PIN'in açılması için kartı veren kuruma başvurun.";
    } else if ((flags & CKF_USER_PIN_FINAL_TRY) != 0) {
        message += " Dikkat: bir sonraki hatalı PIN girişinde kart kilitlenecek.";
    } else if ((flags & CKF_USER_PIN_COUNT_LOW) != 0) {
        message += " Dikkat: kalan PIN deneme hakkınız az.";
    }
    return message;
}

// Passes flags 0, so the message carries no note on tries; a caller wanting one uses the
// three-argument form with pin_refusal_message(rv, flags).
Pkcs11Error::Pkcs11Error(CK_RV rv, std::string_view function)
    : Pkcs11Error(rv, function, is_pin_refusal(rv) ? pin_refusal_message(rv, 0) : default_message(rv, function)) {}

// The message becomes the exception text, while rv and the function name are kept for callers to
// inspect.
Pkcs11Error::Pkcs11Error(CK_RV rv, std::string_view function, const std::string& message)
    : TracedError(message), rv_(rv), function_(function) {}

NoPrivateKeyError::NoPrivateKeyError() : TracedError("Donanımda Özel Anahtar (Private Key) bulunamadı.") {}

NoCertificateError::NoCertificateError()
    : TracedError("Karttaki sertifika okunamadı; belge imzalanmadı. Lütfen kartı çıkarıp yeniden takın.") {}

// how, such as a signal name or an exit code, is placed in parentheses inside the sentence.
ModuleCrashError::ModuleCrashError(const std::string& how)
    : TracedError("PKCS#11 sürücüsü yanıt vermeden sonlandı (" + how + "); kart işlemi yapılamadı.") {}

// PIN refusals are tested first so they are thrown as the PinError subtype rather than plain
// Pkcs11Error.
void check(CK_RV rv, std::string_view function) {
    if (rv == CKR_OK) return;
    if (is_pin_refusal(rv)) throw PinError(rv, function);
    throw Pkcs11Error(rv, function);
}

}  // namespace dorvek::pkcs11
