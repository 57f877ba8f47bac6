/*
 * Builds and reads the messages exchanged between the agent and the card helper process. A request
 * is one JSON line of hex-encoded fields followed by the raw PIN bytes. The helper decodes it,
 * runs it with its card operations, and answers with one JSON object holding either the result or
 * a failure record. failure_record and throw_failure work as a pair: the helper turns a caught
 * exception into a kind, return value, function and message, and the agent rebuilds an exception
 * of the same kind from them.
 */
#include "pkcs11/card_helper_exchange.h"

#include <stdexcept>

#include "pkcs11/pkcs11_error.h"

namespace dorvek::pkcs11 {
namespace {

// Reads a required hex string field; a missing, non-string or non-hex value throws
// std::invalid_argument.
Bytes hex_field(const Record& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) throw std::invalid_argument(std::string("missing ") + key);
    auto bytes = from_hex(found->get<std::string>());
    if (!bytes) throw std::invalid_argument(std::string("not hexadecimal: ") + key);
    return std::move(*bytes);
}

}  // namespace

std::string encode_card_request(const CardRequest& request, const SecretText* pin) {
    Record header;
    header["operation"] = request.operation;
    // As bytes: a file name need not be UTF-8, and the helper must load exactly this file.
    header["lib_path"] = to_hex(Bytes(request.lib_path.begin(), request.lib_path.end()));
    header["slot_id"] = request.slot_id;
    if (request.cert_id) header["cert_id"] = to_hex(*request.cert_id);
    if (!request.digest.empty()) header["digest"] = to_hex(request.digest);
    std::string bytes = header.dump();  // one line: dump() never breaks lines
    bytes += '\n';
    // The PIN follows the newline unencoded and is read back to the end of the bytes, so it may
    // itself contain newlines.
    if (pin != nullptr) bytes += pin->view();
    return bytes;
}

CardRequest decode_card_request(std::string& bytes, SecretText& pin) {
    const std::size_t line_end = bytes.find('\n');
    if (line_end == std::string::npos) throw std::invalid_argument("no request line");
    // The PIN is copied out first; then the newline and everything after it are zeroed, so the
    // PIN's bytes do not stay in the request buffer.
    pin = SecretText(std::string_view(bytes).substr(line_end + 1));
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(line_end), bytes.end(), '\0');
    const Record header = Record::parse(std::string_view(bytes).substr(0, line_end));
    CardRequest request;
    // at() and get<> throw on a missing or mistyped field, and that exception passes to the
    // caller.
    request.operation = header.at("operation").get<std::string>();
    const Bytes path = hex_field(header, "lib_path");
    request.lib_path.assign(path.begin(), path.end());
    request.slot_id = header.at("slot_id").get<CK_SLOT_ID>();
    if (header.contains("cert_id")) request.cert_id = hex_field(header, "cert_id");
    if (header.contains("digest")) request.digest = hex_field(header, "digest");
    return request;
}

std::string answer_card_request(const CardOperations& operations, const CardRequest& request, const SecretText& pin) {
    Record answer;
    try {
        // Each operation fills its own key: entries for list, certificate for read (null when none
        // is found), and the signature as hex for sign.
        if (request.operation == "list") {
            answer["entries"] = operations.list_module(request.lib_path);
        } else if (request.operation == "read") {
            const auto certificate = operations.read_certificate(request.lib_path, request.slot_id, request.cert_id);
            answer["certificate"] = nullptr;
            if (certificate) {
                answer["certificate"] = Record{{"der", to_hex(certificate->der)}, {"id", to_hex(certificate->id)}};
            }
        } else if (request.operation == "sign") {
            answer["signature"] =
                to_hex(operations.sign_digest(request.lib_path, request.slot_id, pin, request.digest, request.cert_id));
        } else {
            throw std::invalid_argument("unknown operation: " + request.operation);
        }
    } catch (const std::exception& failure) {
        // Any exception, including an unknown operation, replaces anything already filled in,
        // leaving only the failure record.
        answer = Record{{"failure", failure_record(failure)}};
    }
    // Texts read from a token need not be UTF-8; they are shown, so a replacement will do.
    return answer.dump(-1, ' ', false, Record::error_handler_t::replace);
}

Record failure_record(const std::exception& failure) {
    Record record;
    // The types are tried in this order and the first match sets the kind; an exception of none of
    // these types becomes "other" and keeps only its message.
    if (const auto* refusal = dynamic_cast<const PinError*>(&failure)) {
        record = {{"kind", "pin"}, {"rv", refusal->rv()}, {"function", refusal->function()}};
    } else if (const auto* error = dynamic_cast<const Pkcs11Error*>(&failure)) {
        record = {{"kind", "pkcs11"}, {"rv", error->rv()}, {"function", error->function()}};
    } else if (dynamic_cast<const NoPrivateKeyError*>(&failure) != nullptr) {
        record = {{"kind", "no_private_key"}};
    } else if (dynamic_cast<const ModuleLoadError*>(&failure) != nullptr) {
        record = {{"kind", "module_load"}};
    } else {
        record = {{"kind", "other"}};
    }
    record["message"] = failure.what();
    return record;
}

void throw_failure(const Record& record) {
    // Missing fields fall back to kind "other", a general message and CKR_GENERAL_ERROR, so a
    // partial record still throws.
    const std::string kind = record.value("kind", "other");
    const std::string message = record.value("message", "Kart yardımcısı bir hata bildirdi.");
    if (kind == "pin" || kind == "pkcs11") {
        const auto rv = record.value<CK_RV>("rv", CKR_GENERAL_ERROR);
        const std::string function = record.value("function", "");
        if (kind == "pin") throw PinError(rv, function, message);
        throw Pkcs11Error(rv, function, message);
    }
    if (kind == "no_private_key") throw NoPrivateKeyError();
    if (kind == "module_load") throw ModuleLoadError(message);
    // Any kind not named above, including "other", is thrown as TracedError with the message.
    throw TracedError(message);
}

}  // namespace dorvek::pkcs11
