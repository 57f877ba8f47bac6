/*
 * Implements the service object that the bridge and the page call. Each public operation catches
 * every exception, logs it through log_failure and answers a record instead. Signing runs through
 * sign_pdf_outcome, which normalises and reads the request, decodes the document in place, calls
 * the document signer and may save through the attached window's dialog; the sign_pdf overloads
 * then put the signed document into the record as base64, while sign_pdf_answer writes the JSON
 * text straight through write_with_document. The window is held in an atomic shared pointer, so
 * set_window can run while other calls read it through window().
 */
#include "service/js_api.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/app_version.h"
#include "common/atomic_file.h"
#include "common/base64.h"
#include "common/json_read.h"
#include "common/large_buffer.h"
#include "common/logging.h"
#include "common/traced_error.h"
#include "service/document_intake.h"
#include "service/signing_request.h"
#include "signer/signature_inspection.h"

namespace dorvek {
namespace {

std::shared_ptr<spdlog::logger> log() {
    return get_logger(LOGGER_APP);
}

void log_failure(const std::string& message) {
    // The text of the exception being handled is appended to the message, so this is only called
    // from inside a catch block.
    log_current_failure(*log(), spdlog::level::err, message + current_failure_text());
}

/// A dialog's answer as one path: the first of a list, else the text form; "" when none.
std::string chosen_path(const nlohmann::json& answer) {
    // A cancelled dialog (null or empty) gives "", which every caller treats as cancellation; of a
    // list, only the first path counts.
    if (answer.is_null() || is_empty_value(answer)) return {};
    if (answer.is_array()) return text_form(answer.front());
    return text_form(answer);
}

/// The result members that carry the signed document as base64 text.
constexpr const char* SIGNED_DOCUMENT_KEYS[] = {"signed_b64", "signed_pdf_b64"};

bool is_signed_document_key(const std::string& key) {
    return key == SIGNED_DOCUMENT_KEYS[0] || key == SIGNED_DOCUMENT_KEYS[1];
}

/// A flat result written as JSON text like write_json, the signed document encoded
/// straight into its members: the base64 text is never held outside the answer.
std::string write_with_document(const Record& result, std::string_view signed_document) {
    // Key text sits at even indexes and value text at the following odd one; an empty value piece
    // marks a document member for the second loop.
    std::vector<std::string> pieces;  // key text, then value text (empty for the document)
    // Size starts at 2 for the braces; each member adds key and value text plus 4 for ": " and ",
    // ", and each document member adds its encoded length plus 2 quotes.
    std::size_t size = 2;
    for (const auto& [key, value] : result.items()) {
        pieces.push_back(write_json(Record(key)));
        pieces.push_back(is_signed_document_key(key) ? std::string() : write_json(value));
        size += pieces[pieces.size() - 2].size() + pieces.back().size() + 4;
        if (is_signed_document_key(key)) size += encoded_base64_size(signed_document.size()) + 2;
    }
    std::string text;
    // The whole size is reserved up front so appends do not reallocate, which keeps `encoded`, a
    // pointer into this buffer, valid for a second document member.
    reserve_large(text, size);
    text += '{';
    const char* encoded = nullptr;
    std::size_t encoded_size = 0;
    for (std::size_t i = 0; i < pieces.size(); i += 2) {
        if (i > 0) text += ", ";
        text += pieces[i];
        text += ": ";
        if (!pieces[i + 1].empty()) {
            text += pieces[i + 1];
            continue;
        }
        text += '"';
        const std::size_t at = text.size();
        if (encoded == nullptr) {
            // Encoded once into the answer; a second member copies those characters.
            text.resize(at + encoded_base64_size(signed_document.size()));
            // encode_base64_to returns the end of what it wrote, so the difference gives the real
            // length and the string is trimmed to it.
            encoded_size =
                static_cast<std::size_t>(encode_base64_to(text.data() + at, signed_document) - (text.data() + at));
            text.resize(at + encoded_size);
            encoded = text.data() + at;
        } else {
            text.append(encoded, encoded_size);
        }
        text += '"';
    }
    text += '}';
    return text;
}

// The failure text is given under both "error" and "message".
Record failure_result(const std::string& text) {
    return Record{{"success", false}, {"status", "error"}, {"error", text}, {"message", text}};
}

}  // namespace

// A null manager makes a default PKCS11Manager here, running the driver scan; init_data that is
// not a non-empty object becomes an empty object.
JSApi::JSApi(PendingDocumentSlot& pending_document, Record init_data,
             std::shared_ptr<const pkcs11::PKCS11Manager> pkcs11_mgr, DocumentSigner document_signer)
    : pkcs11_mgr_(pkcs11_mgr ? std::move(pkcs11_mgr) : std::make_shared<const pkcs11::PKCS11Manager>()),
      init_data_(init_data.is_object() && !init_data.empty() ? std::move(init_data) : Record::object()),
      download_progress_(Record{{"status", "idle"}, {"percent", 0}, {"downloaded_mb", "0"}, {"total_mb", "0"}}),
      pending_document_(pending_document),
      document_signer_(std::move(document_signer)) {
    if (!document_signer_) {
        // The lambda captures the shared manager by value, so it stays alive as long as the
        // signer.
        document_signer_ = [manager = pkcs11_mgr_](std::string&& pdf, const SecretText& pin,
                                                   const signer::SigningOptions& options) {
            // Every request gets its own engine over the shared manager.
            signer::PAdESSigner engine(manager);
            return engine.sign_pdf_pades(std::move(pdf), pin, options);
        };
    }
}

void JSApi::set_window(std::shared_ptr<HostWindow> window) {
    window_.store(std::move(window));
}

bool JSApi::has_window() const {
    return window() != nullptr;
}

Record JSApi::get_initial_pdf() const {
    const auto record = pending_document_.current();
    // An empty Pending document is answered as null, not as an empty object.
    return record->empty() ? Record(nullptr) : *record;
}

Record JSApi::get_init_data() const {
    return init_data_;
}

Record JSApi::get_update_progress() const {
    return download_progress_;
}

Record JSApi::check_for_updates(bool) const {
    // Always reports no update, with current and latest both APP_VERSION; the flag argument is not
    // read.
    return Record{{"update_available", false},
                  {"current_version", APP_VERSION},
                  {"latest_version", APP_VERSION},
                  {"message", std::string("Uygulamanız güncel (v") + APP_VERSION + ")."}};
}

Record JSApi::perform_update(const Record&) const {
    return Record{{"status", "disabled"}, {"message", "Güncelleme sistemi devre dışı bırakılmıştır."}};
}

Record JSApi::list_certificates() {
    try {
        return Record{{"certificates", pkcs11_mgr_->list_certificates()}};
    } catch (...) {
        log_failure("Sertifika listeleme hatası: ");
        // On failure the same key holds an empty array, so callers see the same shape.
        return Record{{"certificates", Record::array()}};
    }
}

Record JSApi::get_certificates() {
    return list_certificates()["certificates"];
}

Record JSApi::detect_smart_cards() {
    return list_certificates();
}

Record JSApi::select_pdf_file() {
    try {
        const auto attached = window();
        // No window answers null, the same as a cancelled dialog.
        if (!attached) return nullptr;
        const std::string path = chosen_path(attached->open_dialog(PDF_DIALOG_FILTERS));
        // A chosen path that no longer exists is treated as a cancellation.
        if (path.empty() || !std::filesystem::exists(path)) return nullptr;
        std::ifstream file(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        // A stream failure other than reaching end-of-file throws and is answered below as null.
        if (!file && !file.eof()) throw std::runtime_error("Dosya okunamadı: " + path);
        const std::string text = encode_base64(bytes.str());
        return Record{{"b64", text},
                      {"pdf_base64", text},
                      {"file_name", std::filesystem::path(path).filename().string()},
                      {"file_path", path},
                      {"status", "success"}};
    } catch (...) {
        log_failure("Dosya seçme hatası: ");
        return nullptr;
    }
}

Record JSApi::select_local_file() {
    return select_pdf_file();
}

Record JSApi::save_signed_file(const Record& filename, const Record& signed_b64) {
    try {
        const auto attached = window();
        // Without a window or anything to save, the answer is "cancelled" before any dialog opens.
        if (!attached || is_empty_value(signed_b64)) return Record{{"status", "cancelled"}};
        const std::string suggested = is_empty_value(filename) ? "imzali_belge.pdf" : text_form(filename);
        const std::string path = chosen_path(attached->save_dialog(suggested, PDF_DIALOG_FILTERS));
        if (path.empty()) return Record{{"status", "cancelled"}};
        // The text is decoded before writing; a failure in either step is answered as an error
        // carrying the failure text.
        write_file_atomically(path, decode_document_text(text_form(signed_b64)));
        log()->info("İmzalı PDF dosyası başarıyla kaydedildi: {}", path);
        return Record{{"status", "success"}, {"path", path}};
    } catch (...) {
        log_failure("Dosya kaydetme hatası: ");
        return Record{{"status", "error"}, {"message", current_failure_text()}};
    }
}

Record JSApi::sign_pdf(Record request) {
    return sign_pdf(std::move(request), Record::object());
}

Record JSApi::sign_pdf(Record params, const Record& named_fields) {
    SigningOutcome outcome = sign_pdf_outcome(std::move(params), named_fields);
    // The raw bytes are released once encoded, before the text is copied into both document
    // members.
    if (outcome.carries_document) {
        std::string text = encode_base64(outcome.signed_document);
        outcome.signed_document = {};
        for (const char* key : SIGNED_DOCUMENT_KEYS) outcome.result[key] = text;
    }
    return std::move(outcome.result);
}

std::string JSApi::sign_pdf_answer(Record request) {
    const SigningOutcome outcome = sign_pdf_outcome(std::move(request), Record::object());
    // Failures and cancellations carry no document and are written as plain records.
    if (!outcome.carries_document) return write_json(outcome.result);
    return write_with_document(outcome.result, outcome.signed_document);
}

JSApi::SigningOutcome JSApi::sign_pdf_outcome(Record params, const Record& named_fields) {
    try {
        Record request = normalise_signing_request(std::move(params), named_fields);
        SigningRequest read = read_signing_request(request);
        // Empty document text or an empty PIN gives the missing-parameter error before any
        // decoding or card access.
        if (read.document_text.empty() || read.pin.empty()) {
            const std::string missing = "Eksik parametre (PDF verisi veya PIN şifresi eksik).";
            return {Record{{"success", false}, {"status", "error"}, {"error", missing}, {"message", missing}}};
        }
        // Decoded where it stands: a large document is not held twice.
        decode_document_text_in_place(read.document_text);
        std::string document = std::move(read.document_text);

        signer::SigningOptions options;
        options.slot_id = read.slot_id;
        options.lib_path = read.lib_path;
        options.cert_id = read.cert_id;
        options.cert_label = read.cert_label;
        // Stamps pass through their JSON text to become an nlohmann::json value.
        options.stamps_data = nlohmann::json::parse(read.stamps.dump());
        std::string signed_document = document_signer_(std::move(document), read.pin, options);

        const auto attached = window();
        // Without a save request or a window the signed bytes are still answered; the null
        // document members are filled in afterwards by sign_pdf or sign_pdf_answer.
        if (!read.save_dialog || !attached) {
            return {Record{{"success", true},
                           {"status", "success"},
                           {"signed_b64", nullptr},
                           {"signed_pdf_b64", nullptr},
                           {"message", "Belge e-imza ile başarıyla imzalandı."}},
                    std::move(signed_document), true};
        }
        const std::string path =
            chosen_path(attached->save_dialog(suggested_signed_name(read.file_name), PDF_DIALOG_FILTERS));
        // Cancelling the save drops the signed document: carries_document stays false and the
        // record has no status key.
        if (path.empty()) return {Record{{"success", false}, {"message", "Kaydetme işlemi iptal edildi."}}};
        write_file_atomically(path, signed_document);
        log()->info("İmzalı PDF başarıyla kaydedildi: {}", path);
        // The saved document is also carried back, so the caller still receives it as base64.
        return {Record{{"success", true},
                       {"status", "success"},
                       {"file_name", std::filesystem::path(path).filename().string()},
                       {"file_path", path},
                       {"signed_b64", nullptr},
                       {"signed_pdf_b64", nullptr},
                       {"message", "Belge e-imza ile başarıyla imzalandı ve kaydedildi."}},
                std::move(signed_document), true};
    } catch (...) {
        log_failure("E-İmzalama hatası: ");
        return {failure_result(current_failure_text())};
    }
}

Record JSApi::inspect_pdf(const Record& pdf_b64) {
    try {
        // The lenient decode and the inspection both run inside the try, so any failure answers
        // is_signed false and sig_count 0.
        const std::string bytes = decode_base64_lenient(text_form(pdf_b64));
        const signer::InspectionResult inspection = signer::inspect_pdf_signatures(bytes);
        return Record{{"status", "success"},
                      {"is_signed", inspection.is_signed},
                      {"sig_count", inspection.sig_count},
                      {"signatures", inspection.to_record()}};
    } catch (...) {
        log_failure("İmza kontrol hatası: ");
        return Record{{"status", "error"}, {"is_signed", false}, {"sig_count", 0}, {"message", current_failure_text()}};
    }
}

void JSApi::push_pdf_to_page(const std::string& document_text, const Record& file_name) {
    // With no window attached, the push is dropped without any answer.
    if (const auto attached = window()) attached->evaluate_script(push_statement(document_text, text_form(file_name)));
}

}  // namespace dorvek
