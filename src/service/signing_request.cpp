/*
 * Turns the parameters of a signing call into a SigningRequest. normalise_signing_request picks
 * the map to read: params, the JSON text of params, or the named fields. read_signing_request then
 * takes each field by its keys, moving the document text out and wiping the PIN text in the record
 * it was given. slot_value converts the slot entry, whatever JSON kind it has, into an unsigned
 * slot number or throws SigningRequestError. The record passed to read_signing_request is changed,
 * so callers cannot read its document or PIN text afterwards.
 */
#include "service/signing_request.h"

#include <cmath>
#include <regex>

#include "common/json_read.h"

namespace dorvek {
namespace {

// Accepts booleans (true is 1), unsigned and non-negative signed integers, finite floats truncated
// toward zero up to 1e18 (3.9 gives 3), and strings of up to 18 significant decimal digits; every
// other value throws.
unsigned long slot_value(const Record& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned()) return value.get<unsigned long>();
    if (value.is_number_integer()) {
        const long long slot = value.get<long long>();
        if (slot < 0) throw SigningRequestError("Geçersiz slot_id değeri: " + value.dump());
        return static_cast<unsigned long>(slot);
    }
    if (value.is_number_float()) {
        const double slot = std::trunc(value.get<double>());
        if (!std::isfinite(slot) || slot < 0 || slot > 1e18) {
            throw SigningRequestError("Geçersiz slot_id değeri: " + value.dump());
        }
        return static_cast<unsigned long>(slot);
    }
    if (value.is_string()) {
        // Surrounding spaces, one plus sign and leading zeros are dropped, so " +0042 " reads as
        // 42, while a minus sign or a 19th significant digit fails the match.
        static const std::regex DECIMAL_INTEGER(R"(\s*\+?0*(\d{1,18})\s*)");
        std::smatch match;
        const std::string text = value.get<std::string>();
        if (std::regex_match(text, match, DECIMAL_INTEGER)) return std::stoul(match[1].str());
    }
    // Strings that do not match fall through to here; the message shows at most 40 characters of
    // the value.
    throw SigningRequestError("Geçersiz slot_id değeri: " + text_form(value).substr(0, 40));
}

}  // namespace

// A string param is tried as JSON, and only an object result (parsed or given) becomes the
// request; otherwise the named fields are used, and an empty object when those are not a map
// either.
Record normalise_signing_request(Record params, const Record& named) {
    Record request = std::move(params);
    if (request.is_string()) {
        try {
            request = parse_json_fast(request.get_ref<const std::string&>());
        } catch (const std::exception&) {
            // Text that is not JSON stays text, and the named fields are the request.
        }
    }
    if (request.is_object()) return request;
    return named.is_object() ? named : Record::object();
}

SigningRequest read_signing_request(Record& request) {
    SigningRequest read;
    if (const Record* found = first_non_empty(request, {"pdf_b64", "pdf_base64"})) {
        // The cast lets the document text be moved out of the request instead of copied, so the
        // request no longer holds the document afterwards.
        Record& document = const_cast<Record&>(*found);
        read.document_text = document.is_string() ? std::move(document.get_ref<std::string&>()) : text_form(document);
    }
    if (const auto pin = request.find("pin"); pin != request.end() && !is_empty_value(*pin)) {
        read.pin = SecretText(text_form(*pin));
        // Only a string PIN can be wiped in place; a PIN of another kind stays in the request as
        // it was.
        if (pin->is_string()) SecretText::wipe_string(pin->get_ref<std::string&>());
    }
    // A present slot_id is always converted, so an invalid one throws even when every other field
    // is fine; a missing one keeps slot 0.
    if (const auto slot = request.find("slot_id"); slot != request.end()) read.slot_id = slot_value(*slot);
    if (const Record* path = first_non_empty(request, {"lib_path", "token_dll"})) read.lib_path = text_form(*path);
    if (const Record* id = first_non_empty(request, {"cert_id_hex"})) read.cert_id = pkcs11::from_hex(text_form(*id));
    if (const Record* label = first_non_empty(request, {"cert_label", "signer_name"})) {
        read.cert_label = text_form(*label);
    }
    if (const auto name = request.find("file_name"); name != request.end()) read.file_name = text_form(*name);
    if (const Record* stamps = first_non_empty(request, {"stamps", "stamps_data"})) read.stamps = *stamps;
    if (const auto dialog = request.find("save_dialog"); dialog != request.end()) {
        // A missing key keeps the default true; a present but empty value turns the dialog off.
        read.save_dialog = !is_empty_value(*dialog);
    }
    return read;
}

std::string suggested_signed_name(const std::string& file_name) {
    // "belge.pdf" becomes "imzali_belge.pdf", while "imzali_belge.pdf" is returned as is, so
    // signing twice does not stack the prefix.
    return file_name.starts_with("imzali_") ? file_name : "imzali_" + file_name;
}

}  // namespace dorvek
