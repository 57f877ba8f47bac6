/*
 * Carries the card calls (list, read certificate, sign) to separate helper processes: each call is
 * encoded as a request, and a Record is parsed from the helper's answer. exchange is the single
 * path for all three. It takes a live idle helper for the module or starts a new one, sends the
 * request, parses the answer, returns the helper to the per-module idle pool and rethrows any
 * failure the helper reported. The pool is guarded by idle_mutex_, so the const methods may run on
 * overlapping threads. default_card_operations chooses this class only when an executable helper
 * sits beside the running program.
 */
#include "pkcs11/isolated_card_operations.h"

#include <unistd.h>

#include <filesystem>

#include "common/logging.h"
#include "pkcs11/card_helper_exchange.h"
#include "pkcs11/card_helper_process.h"
#include "pkcs11/pkcs11_error.h"

namespace dorvek::pkcs11 {
namespace {

/// Helpers kept per module: one serves the usual sequence of calls; a second covers a
/// listing that overlaps a signing.
constexpr std::size_t MAX_IDLE_HELPERS_PER_MODULE = 2;

// slot_id defaults to 0 and cert_id to none for requests such as "list" that name no slot or
// certificate.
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
    // Non-objects (arrays, null, strings) map to end(), so find is only called on objects.
    const auto found = record.is_object() ? record.find(key) : record.end();
    return found != record.end() ? *found : Record();
}

// The same unreadable-answer error is thrown whether the member is missing, is not a string or is
// not valid hex.
Bytes hex_bytes(const Record& value) {
    auto bytes = value.is_string() ? from_hex(value.get<std::string>()) : std::nullopt;
    if (!bytes) throw TracedError("Kart yardımcısının yanıtı okunamadı.");
    return std::move(*bytes);
}

}  // namespace

IsolatedCardOperations::IsolatedCardOperations(std::string helper_program, std::chrono::milliseconds helper_idle_limit)
    : helper_program_(std::move(helper_program)), helper_idle_limit_(helper_idle_limit) {}

IsolatedCardOperations::~IsolatedCardOperations() = default;

std::unique_ptr<CardHelperProcess> IsolatedCardOperations::idle_helper(const std::string& lib_path) const {
    const std::lock_guard lock(idle_mutex_);
    // operator[] creates an empty list on the first use of a path, so the map gains one key per
    // module ever used.
    auto& helpers = idle_[lib_path];
    // Popping from the back tries the most recently kept helper first; ended helpers are destroyed
    // as they are popped.
    while (!helpers.empty()) {
        std::unique_ptr<CardHelperProcess> helper = std::move(helpers.back());
        helpers.pop_back();
        // One that ended of idleness is reaped here.
        if (!helper->has_ended()) return helper;
    }
    return nullptr;
}

void IsolatedCardOperations::keep_idle(const std::string& lib_path, std::unique_ptr<CardHelperProcess> helper) const {
    const std::lock_guard lock(idle_mutex_);
    auto& helpers = idle_[lib_path];
    // When the module already has two helpers kept, this one is destroyed as the unique_ptr goes
    // out of scope.
    if (helpers.size() < MAX_IDLE_HELPERS_PER_MODULE) helpers.push_back(std::move(helper));
}

Record IsolatedCardOperations::exchange(const std::string& lib_path, std::string request) const {
    // The encoded request may carry the PIN, so this guard wipes the local copy on every exit,
    // including throws.
    struct Wipe {
        std::string& bytes;
        ~Wipe() { SecretText::wipe_string(bytes); }
    } wipe{request};

    std::unique_ptr<CardHelperProcess> helper = idle_helper(lib_path);
    // Only a reused helper earns a retry: a freshly started one that gives no answer means the
    // module itself ended the process.
    const bool reused = helper != nullptr;
    if (!helper) helper = std::make_unique<CardHelperProcess>(helper_program_, helper_idle_limit_);
    // nullopt means no answer arrived; answers are limited to MAX_CARD_ANSWER_BYTES.
    std::optional<std::string> text = helper->exchange(request, MAX_CARD_ANSWER_BYTES);
    if (!text) {
        const std::string how = helper->wait_for_end();
        // A kept helper may end of idleness just as the request arrives; it read nothing,
        // so the request goes to a fresh one.
        if (!reused || !helper->ended_idle()) throw ModuleCrashError(how);
        // There is one retry only, and a second silent end is reported as a crash.
        helper = std::make_unique<CardHelperProcess>(helper_program_, helper_idle_limit_);
        text = helper->exchange(request, MAX_CARD_ANSWER_BYTES);
        if (!text) throw ModuleCrashError(helper->wait_for_end());
    }
    // Parsing does not throw: malformed text yields a discarded value, which the object check
    // below rejects.
    Record answer = Record::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!answer.is_object() || answer.empty()) throw TracedError("Kart yardımcısının yanıtı okunamadı.");
    // The helper is kept before the failure check, so one that relayed a module failure still
    // serves later calls.
    keep_idle(lib_path, std::move(helper));
    if (const auto failure = answer.find("failure"); failure != answer.end()) throw_failure(*failure);
    return answer;
}

Record IsolatedCardOperations::list_module(const std::string& lib_path) const {
    // Listing sends no PIN, hence the null second argument.
    Record entries = member(exchange(lib_path, encode_card_request(request_for("list", lib_path), nullptr)), "entries");
    if (!entries.is_array()) throw TracedError("Kart yardımcısının yanıtı okunamadı.");
    // The path the caller knows, byte for byte (the answer's text may have been mended).
    for (auto& entry : entries) entry["lib_path"] = lib_path;
    return entries;
}

std::optional<CardCertificate> IsolatedCardOperations::read_certificate(const std::string& lib_path, CK_SLOT_ID slot_id,
                                                                        const std::optional<Bytes>& cert_id) const {
    const Record answer =
        exchange(lib_path, encode_card_request(request_for("read", lib_path, slot_id, cert_id), nullptr));
    const Record certificate = member(answer, "certificate");
    // Null covers both an explicit null and a missing member, and both mean the card has no
    // matching certificate.
    if (certificate.is_null()) return std::nullopt;
    return CardCertificate{hex_bytes(member(certificate, "der")), hex_bytes(member(certificate, "id"))};
}

Bytes IsolatedCardOperations::sign_digest(const std::string& lib_path, CK_SLOT_ID slot_id, const SecretText& pin,
                                          const Bytes& digest_sha256, const std::optional<Bytes>& cert_id) const {
    CardRequest request = request_for("sign", lib_path, slot_id, cert_id);
    request.digest = digest_sha256;
    // Signing is the only request that passes the PIN to the encoder.
    const Record answer = exchange(lib_path, encode_card_request(request, &pin));
    return hex_bytes(member(answer, "signature"));
}

std::shared_ptr<const CardOperations> default_card_operations() {
    std::error_code error;
    // If this link cannot be read, error is set and the in-process fallback below is used.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path helper = program.parent_path() / CARD_HELPER_NAME;
    // X_OK requires the helper to exist and be executable by this process.
    if (!error && ::access(helper.c_str(), X_OK) == 0) {
        return std::make_shared<const IsolatedCardOperations>(helper.string());
    }
    get_logger(LOGGER_PKCS11)
        ->warn("Kart yardımcısı bulunamadı ({}); PKCS#11 sürücüleri bu süreçte çağrılacak.", helper.string());
    return std::make_shared<const InProcessCardOperations>();
}

}  // namespace dorvek::pkcs11
