#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json_writer.h"
#include "common/secret_text.h"
#include "pkcs11/card_operations.h"

namespace dorvek::pkcs11 {

/// The card helper's file name; it is looked for beside the running program.
inline constexpr const char* CARD_HELPER_NAME = "dorvek-card-helper";

/// The descriptor on which the helper reads its requests and writes its answers. Standard
/// output is not used: a module may print there.
inline constexpr int CARD_HELPER_CHANNEL_FD = 3;

/// The most a request or an answer may hold.
inline constexpr std::size_t MAX_CARD_REQUEST_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_CARD_ANSWER_BYTES = 16 * 1024 * 1024;

/// One call for the helper: "list", "read" or "sign", with what that call needs. The PIN
/// travels after the JSON line and is never part of the record.
struct CardRequest {
    std::string operation;
    std::string lib_path;
    CK_SLOT_ID slot_id = 0;
    std::optional<Bytes> cert_id;
    Bytes digest;
};

/// The request's bytes: its JSON line, then the PIN's bytes to the end.
std::string encode_card_request(const CardRequest& request, const SecretText* pin);

/// Reads a request; throws std::invalid_argument when the bytes are not one. The PIN is
/// moved out and its place in `bytes` wiped.
CardRequest decode_card_request(std::string& bytes, SecretText& pin);

/// Runs the request with `operations` and gives the answer's JSON text; a failure of the
/// call becomes a failure record, so the caller can throw the same kind of failure again.
std::string answer_card_request(const CardOperations& operations, const CardRequest& request, const SecretText& pin);

/// The record that carries a failure across the process boundary: its kind (PIN refusal,
/// missing key, Cryptoki error, module load, other), return value, function and message.
Record failure_record(const std::exception& failure);

/// Throws the failure a failure record describes, with the same type and message.
[[noreturn]] void throw_failure(const Record& record);

}  // namespace dorvek::pkcs11
