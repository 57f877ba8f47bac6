/*
 * Carries out card work inside this process through a PKCS#11 module: listing certificates,
 * reading one certificate and signing a SHA-256 digest. Each public call takes a ModuleLease for
 * the path, opens a Session on a chosen slot and searches objects by class, plus CKA_ID when
 * given. It then closes the session explicitly so a close error surfaces. Signing also logs in
 * with a Login, prefers the private key whose CKA_ID matches the chosen certificate, wraps the
 * digest in a DigestInfo and signs it with CKM_RSA_PKCS.
 */
#include "pkcs11/card_operations.h"

#include <algorithm>

#include "common/logging.h"
#include "pkcs11/card_text.h"
#include "pkcs11/pkcs11_error.h"

namespace dorvek::pkcs11 {
namespace {

std::shared_ptr<spdlog::logger> log() {
    return get_logger(LOGGER_PKCS11);
}

template <std::size_t N>
std::string field_text(const CK_UTF8CHAR (&field)[N]) {
    return clean_str(std::string_view(reinterpret_cast<const char*>(field), N));
}

CK_ATTRIBUTE class_template(CK_OBJECT_CLASS& object_class) {
    // The template points at object_class, so that variable must outlive the search that uses it.
    return {CKA_CLASS, &object_class, sizeof object_class};
}

/// Objects of a class, narrowed to one CKA_ID when an id is given.
std::vector<CK_OBJECT_HANDLE> find_by_class(const Session& session, CK_OBJECT_CLASS object_class,
                                            const std::optional<Bytes>& id) {
    std::vector<CK_ATTRIBUTE> search{class_template(object_class)};
    Bytes id_bytes;
    if (id) {
        // The copy gives the attribute a mutable buffer that lives until find_objects returns.
        id_bytes = *id;
        search.push_back({CKA_ID, id_bytes.data(), id_bytes.size()});
    }
    return session.find_objects(search);
}

/// The certificate the caller means: the one with `cert_id` when there is one, else the
/// slot's first certificate.
std::optional<CK_OBJECT_HANDLE> chosen_certificate(const Session& session, const std::optional<Bytes>& cert_id) {
    // A cert_id that matches nothing falls through to the slot's first certificate rather than
    // failing.
    if (cert_id) {
        if (const auto matching = find_by_class(session, CKO_CERTIFICATE, cert_id); !matching.empty()) {
            return matching.front();
        }
    }
    const auto all = find_by_class(session, CKO_CERTIFICATE, std::nullopt);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::vector<CK_SLOT_ID> slots_with_token_or_all(const ModuleLease& module) {
    std::vector<CK_SLOT_ID> slots = module.slot_list(true);
    // Slots with a token come first; when there are none, every slot is tried.
    if (slots.empty()) slots = module.slot_list(false);
    return slots;
}

Record certificate_entry(CK_SLOT_ID slot, const std::string& lib_path, const std::string& token_label,
                         const std::string& manufacturer, const AttributeValue& label_attribute,
                         const AttributeValue& value, const AttributeValue& id) {
    std::string label;
    // The label is taken in order from the certificate's common name, then CKA_LABEL, then generic
    // text. For example, an unparsable certificate with an empty label becomes "E-İmza Sertifikası
    // (token label)".
    if (!value.bytes.empty()) label = extract_common_name_from_cert(value.bytes).value_or("");
    if (label.empty()) label = clean_str(label_attribute.bytes);
    if (label.empty()) label = "E-İmza Sertifikası (" + token_label + ")";
    Record entry;
    entry["slot_id"] = slot;
    entry["lib_path"] = lib_path;
    entry["label"] = label;
    entry["token_label"] = token_label;
    entry["manufacturer"] = manufacturer;
    // An object without a CKA_ID is reported with the id "01".
    entry["cert_id_hex"] = id.bytes.empty() ? std::string("01") : to_hex(id.bytes);
    entry["is_demo"] = false;
    return entry;
}

}  // namespace

Bytes sha256_digest_info(const Bytes& digest_sha256) {
    // With a 32-byte digest the result is 19 + 32 = 51 bytes; in general it is the prefix length
    // plus the digest's length.
    constexpr std::size_t PREFIX_SIZE = sizeof SHA256_DIGEST_INFO_PREFIX;
    Bytes input(PREFIX_SIZE + digest_sha256.size());
    std::copy_n(SHA256_DIGEST_INFO_PREFIX, PREFIX_SIZE, input.begin());
    std::ranges::copy(digest_sha256, input.begin() + PREFIX_SIZE);
    return input;
}

Record InProcessCardOperations::list_module(const std::string& lib_path) const {
    Record entries = Record::array();
    // The lease keeps the module initialised for the whole listing and releases it on every exit,
    // including throws.
    const ModuleLease module(lib_path);
    std::vector<CK_SLOT_ID> slots;
    try {
        // The fallback below runs when this throws or returns empty.
        slots = module.slot_list(true);
    } catch (const std::exception&) {
        // Counts as no token: the all-slots fallback below runs.
    }
    if (slots.empty()) {
        try {
            for (const CK_SLOT_ID slot : module.slot_list(false)) {
                try {
                    // Among all slots, only those whose token label reads as non-empty text are
                    // kept.
                    if (!field_text(module.token_info(slot).label).empty()) slots.push_back(slot);
                } catch (const std::exception&) {
                    // A slot without readable token information is left out.
                }
            }
        } catch (const std::exception&) {
            // No slot list at all: nothing to list for this module.
        }
    }
    for (const CK_SLOT_ID slot : slots) {
        try {
            const CK_TOKEN_INFO info = module.token_info(slot);
            const std::string token_label = field_text(info.label);
            const std::string manufacturer = field_text(info.manufacturerID);
            // Opening the session may throw; that drops only this slot, and the outer catch logs
            // it.
            Session session(module, slot);
            for (const CK_OBJECT_HANDLE object : find_by_class(session, CKO_CERTIFICATE, std::nullopt)) {
                try {
                    // One call for the three attributes. Values come back in the order requested,
                    // hence indices 0, 1 and 2 below.
                    const auto values = session.attributes(object, {CKA_LABEL, CKA_VALUE, CKA_ID});
                    entries.push_back(
                        certificate_entry(slot, lib_path, token_label, manufacturer, values[0], values[1], values[2]));
                } catch (const std::exception& failure) {
                    log()->debug("Sertifika nesnesi okunurken hata: {}", failure.what());
                }
            }
            // Closed explicitly so a C_CloseSession error is caught and logged for this slot
            // instead of being ignored by the destructor.
            session.close();
        } catch (const std::exception& failure) {
            log()->debug("Slot okunurken uyarı ({}): {}", slot, failure.what());
        }
    }
    return entries;
}

std::optional<CardCertificate> InProcessCardOperations::read_certificate(const std::string& lib_path,
                                                                         CK_SLOT_ID slot_id,
                                                                         const std::optional<Bytes>& cert_id) const {
    const ModuleLease module(lib_path);
    const std::vector<CK_SLOT_ID> slots = slots_with_token_or_all(module);
    if (slots.empty()) return std::nullopt;
    // A slot_id that is not in the list is replaced by the first slot. For example, slots {1, 4}
    // with slot_id 7 read from slot 1.
    const CK_SLOT_ID slot = std::ranges::find(slots, slot_id) != slots.end() ? slot_id : slots.front();
    Session session(module, slot);
    std::optional<CardCertificate> read;
    if (const auto certificate = chosen_certificate(session, cert_id)) {
        auto values = session.attributes(*certificate, {CKA_VALUE, CKA_ID});
        // The byte buffers are moved out of the attribute values into the result.
        read = CardCertificate{std::move(values[0].bytes), std::move(values[1].bytes)};
    }
    session.close();
    return read;
}

Bytes InProcessCardOperations::sign_digest(const std::string& lib_path, CK_SLOT_ID slot_id, const SecretText& pin,
                                           const Bytes& digest_sha256, const std::optional<Bytes>& cert_id) const {
    const ModuleLease module(lib_path);
    const std::vector<CK_SLOT_ID> slots = slots_with_token_or_all(module);
    CK_SLOT_ID slot = slot_id;
    // When the slot list is empty, slot_id is kept as given, and opening the Session then decides
    // whether it is usable.
    if (!slots.empty() && std::ranges::find(slots, slot_id) == slots.end()) slot = slots.front();

    Session session(module, slot);
    std::optional<Login> login;
    try {
        // Held in an optional so that only the login sits inside the try, and the Login still
        // lives for the signing below.
        login.emplace(session, pin);
    } catch (const PinError& refusal) {
        // The token's flags after the refusal tell how many tries are left.
        CK_FLAGS flags = 0;
        try {
            // If the flags cannot be read, the message is built from 0 flags.
            flags = module.token_info(slot).flags;
        } catch (const std::exception&) {
        }
        // The same return value, now with a message about the tries left.
        throw PinError(refusal.rv(), "C_Login", pin_refusal_message(refusal.rv(), flags));
    }

    // The key that belongs to the certificate being embedded: same CKA_ID.
    std::optional<Bytes> key_id = cert_id;
    if (!key_id) {
        if (const auto certificate = chosen_certificate(session, std::nullopt)) {
            // With no cert_id, the first certificate's CKA_ID is used. An empty id leaves key_id
            // unset, so every private key is searched.
            const AttributeValue id = session.attributes(*certificate, {CKA_ID}).front();
            if (!id.bytes.empty()) key_id = id.bytes;
        }
    }
    std::vector<CK_OBJECT_HANDLE> keys;
    if (key_id) keys = find_by_class(session, CKO_PRIVATE_KEY, key_id);
    // No key with that id, or no id at all: the first private key on the token is used.
    if (keys.empty()) keys = find_by_class(session, CKO_PRIVATE_KEY, std::nullopt);
    if (keys.empty()) {
        // Logged out and closed before throwing so errors from both are reported; the destructors
        // would otherwise do it silently.
        login->logout();
        session.close();
        throw NoPrivateKeyError();
    }

    // CKM_RSA_PKCS only pads and signs, so the DigestInfo around the digest has to be built here.
    Bytes input = sha256_digest_info(digest_sha256);
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    CK_FUNCTION_LIST_PTR functions = module.functions();
    check(functions->C_SignInit(session.handle(), &mechanism, keys.front()), "C_SignInit");
    Bytes signature(1024);  // room for keys up to 8192 bits
    CK_ULONG length = signature.size();
    CK_RV rv = functions->C_Sign(session.handle(), input.data(), input.size(), signature.data(), &length);
    // A second call is made only when the module asks for more than the current buffer and at most
    // 64 KiB; any other outcome goes to check.
    if (rv == CKR_BUFFER_TOO_SMALL && length > signature.size() && length <= 64 * 1024) {
        signature.resize(length);
        rv = functions->C_Sign(session.handle(), input.data(), input.size(), signature.data(), &length);
    }
    check(rv, "C_Sign");
    // A length beyond the buffer means the module wrote something else than it says.
    if (length > signature.size()) check(CKR_GENERAL_ERROR, "C_Sign");
    // Trims the buffer to the length the module reports, e.g. 256 bytes for a 2048-bit key.
    signature.resize(length);
    // Logout comes before close, because it needs the open session handle.
    login->logout();
    session.close();
    return signature;
}

}  // namespace dorvek::pkcs11
