#include "pkcs11/isolated_card_operations.h"

#include <unistd.h>

#include <filesystem>

#include "common/logging.h"
#include "pkcs11/card_helper_exchange.h"
#include "pkcs11/card_helper_process.h"
#include "pkcs11/pkcs11_error.h"

namespace dorvek::pkcs11 {
namespace {

/// The helper's answer, or the failure it reported thrown again here.
Record exchange(const std::string& program, const CardRequest& request, const SecretText* pin) {
    std::string bytes = encode_card_request(request, pin);
    HelperOutcome outcome;
    try {
        outcome = run_helper_process(program, bytes, MAX_CARD_ANSWER_BYTES);
    } catch (...) {
        SecretText::wipe_string(bytes);
        throw;
    }
    SecretText::wipe_string(bytes);

    Record answer = Record::parse(outcome.answer, nullptr, /*allow_exceptions=*/false);
    if (!answer.is_object() || answer.empty()) {
        if (outcome.killed) throw ModuleCrashError(signal_name(outcome.status));
        throw ModuleCrashError("çıkış kodu " + std::to_string(outcome.status));
    }
    if (const auto failure = answer.find("failure"); failure != answer.end()) throw_failure(*failure);
    return answer;
}

CardRequest request_for(std::string operation, const std::string& lib_path, CK_SLOT_ID slot_id = 0,
                        const std::optional<Bytes>& cert_id = std::nullopt) {
    CardRequest request;
    request.operation = std::move(operation);
    request.lib_path = lib_path;
    request.slot_id = slot_id;
    request.cert_id = cert_id;
    return request;
}

/// A member of an answer; null when the answer lacks it.
Record member(const Record& record, const char* key) {
    const auto found = record.is_object() ? record.find(key) : record.end();
    return found != record.end() ? *found : Record();
}

Bytes hex_bytes(const Record& value) {
    auto bytes = value.is_string() ? from_hex(value.get<std::string>()) : std::nullopt;
    if (!bytes) throw TracedError("Kart yardımcısının yanıtı okunamadı.");
    return std::move(*bytes);
}

}  // namespace

IsolatedCardOperations::IsolatedCardOperations(std::string helper_program)
    : helper_program_(std::move(helper_program)) {}

Record IsolatedCardOperations::list_module(const std::string& lib_path) const {
    Record entries = member(exchange(helper_program_, request_for("list", lib_path), nullptr), "entries");
    if (!entries.is_array()) throw TracedError("Kart yardımcısının yanıtı okunamadı.");
    // The path the caller knows, byte for byte (the answer's text may have been mended).
    for (auto& entry : entries) entry["lib_path"] = lib_path;
    return entries;
}

std::optional<CardCertificate> IsolatedCardOperations::read_certificate(const std::string& lib_path, CK_SLOT_ID slot_id,
                                                                        const std::optional<Bytes>& cert_id) const {
    const Record answer = exchange(helper_program_, request_for("read", lib_path, slot_id, cert_id), nullptr);
    const Record certificate = member(answer, "certificate");
    if (certificate.is_null()) return std::nullopt;
    return CardCertificate{hex_bytes(member(certificate, "der")), hex_bytes(member(certificate, "id"))};
}

Bytes IsolatedCardOperations::sign_digest(const std::string& lib_path, CK_SLOT_ID slot_id, const SecretText& pin,
                                          const Bytes& digest_sha256, const std::optional<Bytes>& cert_id) const {
    const Record answer = exchange(
        helper_program_,
        {.operation = "sign", .lib_path = lib_path, .slot_id = slot_id, .cert_id = cert_id, .digest = digest_sha256},
        &pin);
    return hex_bytes(member(answer, "signature"));
}

std::shared_ptr<const CardOperations> default_card_operations() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path helper = program.parent_path() / CARD_HELPER_NAME;
    if (!error && ::access(helper.c_str(), X_OK) == 0) {
        return std::make_shared<const IsolatedCardOperations>(helper.string());
    }
    get_logger(LOGGER_PKCS11)
        ->warn("Kart yardımcısı bulunamadı ({}); PKCS#11 sürücüleri bu süreçte çağrılacak.", helper.string());
    return std::make_shared<const InProcessCardOperations>();
}

}  // namespace dorvek::pkcs11
