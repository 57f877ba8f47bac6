/*
 * Routes one parsed bridge request to its answer. handle first checks the Host header, then the
 * method, then whether a foreign page is asking for a sensitive path, and only then dispatches to
 * the GET or POST routes. Every outside need goes through BridgeContext: the service object (which
 * may still be empty), the pending-document slot, the downloader and the stop action. Successful
 * JSON answers carry the cross-origin headers, while refusals do not. Any exception inside the two
 * POST routes is logged and becomes a bare 500.
 */
#include "bridge/local_http_bridge_handler.h"

#include "bridge/http_wire.h"
#include "common/base64.h"
#include "common/json_read.h"
#include "common/logging.h"
#include "common/traced_error.h"

namespace dorvek {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Built once and shared by every successful JSON answer, including the body sign passes through
// from the service; the wildcard origin and the private-network allowance let a page read these
// answers.
const Headers& json_answer_headers() {
    static const Headers headers{{"Content-Type", "application/json"},
                                 {"Access-Control-Allow-Origin", "*"},
                                 {"Access-Control-Allow-Private-Network", "true"}};
    return headers;
}

// Given only to sources that are not foreign pages (see do_OPTIONS).
const Headers& preflight_headers() {
    static const Headers headers{{"Access-Control-Allow-Origin", "*"},
                                 {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                                 {"Access-Control-Allow-Headers", "Content-Type, Authorization"},
                                 {"Access-Control-Allow-Private-Network", "true"}};
    return headers;
}

// Always status 200 and no after-sent action.
RoutedAnswer json_answer(const Record& body) {
    return {BridgeAnswer{200, json_answer_headers(), write_json(body)}, {}};
}

/// A refusal or client error with a JSON body; no cross-origin headers, so a foreign page
/// learns nothing from it.
RoutedAnswer json_error(unsigned status, const std::string& message) {
    Record body;
    body["status"] = "error";
    body["message"] = message;
    return {BridgeAnswer{status, {{"Content-Type", "application/json"}}, write_json(body)}, {}};
}

/// The bare failure answer: status line, Server and Date, nothing else.
RoutedAnswer bare_server_error() {
    return {BridgeAnswer{500, {}, {}}, {}};
}

Record status_body() {
    Record body;
    body["status"] = "running";
    body["agent"] = "Dorvek E-Imza Agent";
    body["version"] = APP_VERSION;
    return body;
}

Record version_body() {
    Record body;
    body["version"] = APP_VERSION;
    body["release_notes"] = "Sertifika tespiti, otomatik güncelleme desteği ve dosya seçici performans geliştirmeleri.";
    body["download_url"] = "/static/downloads/Dorvek-E-Imza-Araci-Mac-Kurulum.pkg";
    return body;
}

/// The POST body as a JSON object; throws on anything else. The body's memory is given
/// back once it is parsed: a document in it can be hundreds of megabytes.
Record parse_request_object(std::string& body) {
    Record value = parse_json_fast(std::move(body));
    // A moved-from string is valid but its contents are unspecified, so it is cleared before
    // shrink_to_fit asks for its capacity back.
    body.clear();
    body.shrink_to_fit();
    // The check comes after the release, so a body that is valid JSON but not an object is freed
    // too.
    if (!value.is_object()) throw std::invalid_argument("İstek gövdesi bir JSON nesnesi olmalıdır.");
    return value;
}

}  // namespace

RoutedAnswer LocalHTTPBridgeHandler::handle(BridgeRequest& request) {
    // Runs before any method test, so even an OPTIONS request with a bad Host gets the 403.
    if (!context_.access.host_allowed(request)) {
        return json_error(403, "Geçersiz Host başlığı: istek reddedildi.");
    }
    // Preflights skip the sensitive-path check below; do_OPTIONS makes its own decision about
    // foreign pages.
    if (request.method == "OPTIONS") return do_OPTIONS(request);
    if (request.method != "GET" && request.method != "POST") {
        return {standard_error_answer(501, "Desteklenmeyen yöntem (" + request.method + ")."), {}};
    }
    // A refusal needs both conditions: a sensitive path and a foreign-page source. Either one
    // alone passes.
    if (BridgeAccessPolicy::is_sensitive_path(request.target) &&
        context_.access.source_of(request) == BridgeAccessPolicy::Source::foreign_page) {
        return json_error(403, "Bu web sitesinin yerel E-İmza servisini kullanma izni yok.");
    }
    return request.method == "GET" ? do_GET(request) : do_POST(request);
}

RoutedAnswer LocalHTTPBridgeHandler::do_OPTIONS(const BridgeRequest& request) {
    // A foreign page still gets 200, but with no Access-Control headers.
    if (context_.access.source_of(request) == BridgeAccessPolicy::Source::foreign_page) {
        return {BridgeAnswer{200, {}, {}}, {}};
    }
    return {BridgeAnswer{200, preflight_headers(), {}}, {}};
}

RoutedAnswer LocalHTTPBridgeHandler::do_GET(const BridgeRequest& request) {
    const std::string& path = request.target;
    if (path == "/status" || path == "/") return json_answer(status_body());
    if (path == "/version.json" || path == "/version") return json_answer(version_body());
    if (path == "/certificates" || path == "/certs") {
        // Before start-up has made the service, the answer is an empty certificate list rather
        // than an error.
        if (const auto service = context_.service()) return json_answer(service->list_certificates());
        return json_answer(Record{{"certificates", Record::array()}});
    }
    if (path == "/stop" || path == "/shutdown") {
        RoutedAnswer answer = json_answer(Record{{"status", "stopped"}});
        // request_stop runs only after the answer has been fully sent; the server calls after_sent
        // only when sending succeeded.
        answer.after_sent = context_.request_stop;
        return answer;
    }
    // Unknown GET paths get the server's standard 404, while unknown POST paths get a JSON error.
    return {standard_error_answer(404, "İstenen adreste bir kaynak bulunamadı."), {}};
}

RoutedAnswer LocalHTTPBridgeHandler::do_POST(BridgeRequest& request) {
    const std::string& path = request.target;
    if (path == "/load_pdf" || path == "/load_pdf/" || path == "/pdf") return load_pdf(request);
    if (path == "/sign") return sign(request);
    // The echoed path is cut to 200 characters.
    return json_error(404, "Bilinmeyen adres: " + path.substr(0, 200));
}

RoutedAnswer LocalHTTPBridgeHandler::load_pdf(BridgeRequest& request) {
    try {
        const Record body = parse_request_object(request.body);
        const Record* document = first_non_empty(body, {"pdf_b64", "b64", "pdf_base64"});
        // A missing document is the only case that gives 400; malformed JSON throws and ends in
        // the bare 500.
        if (document == nullptr) return json_error(400, "İstekte PDF verisi bulunamadı.");
        const Record* given_name = first_non_empty(body, {"file_name", "filename", "doc_name"});
        const Record file_name = given_name != nullptr ? *given_name : Record("belge.pdf");
        // Strips any data-URL prefix up to "base64," and the surrounding white space; the text
        // stays encoded.
        const std::string document_text = clean_document_text(text_form(*document));

        Record pending;
        // The document and its name are stored under both key spellings, so a reader of either
        // form finds them.
        pending["b64"] = document_text;
        pending["pdf_base64"] = document_text;
        pending["filename"] = file_name;
        pending["file_name"] = file_name;
        context_.pending_document->replace(std::move(pending));

        // Pushed to the page only when the service exists and has a window; otherwise the document
        // just waits in the slot.
        if (const auto service = context_.service(); service && service->has_window()) {
            service->push_pdf_to_page(document_text, file_name);
        }
        get_logger(LOGGER_APP)->info("Siteden /load_pdf ile yeni belge alindi: {}", text_form(file_name));
        return json_answer(Record{{"status", "success"}, {"message", "PDF uygulamaya başarıyla aktarıldı."}});
    } catch (...) {
        log_current_failure(*get_logger(LOGGER_APP), spdlog::level::err,
                            "HTTP Bridge load_pdf Hatası: " + current_failure_text());
        return bare_server_error();
    }
}

RoutedAnswer LocalHTTPBridgeHandler::sign(BridgeRequest& request) {
    try {
        Record signing_request = parse_request_object(request.body);
        const Record* link = first_non_empty(signing_request, {"pdf_url"});
        // Downloads only when a link is given and no inline document is; a failed download throws
        // and ends in the bare 500.
        if (link != nullptr && first_non_empty(signing_request, {"pdf_b64"}) == nullptr) {
            const std::string document = context_.download_document(text_form(*link));
            signing_request["pdf_b64"] = encode_base64(document);
        }
        // Forced off whatever the request asked for.
        signing_request["save_dialog"] = false;

        if (const auto service = context_.service()) {
            return {BridgeAnswer{200, json_answer_headers(), service->sign_pdf_answer(std::move(signing_request))}, {}};
        }
        // With no service yet, the status is still 200 and the error is reported inside the JSON
        // body.
        return json_answer(Record{{"status", "error"}, {"message", "E-İmza servisi henüz hazır değil."}});
    } catch (...) {
        log_current_failure(*get_logger(LOGGER_APP), spdlog::level::err,
                            "HTTP Bridge POST Hatası: " + current_failure_text());
        return bare_server_error();
    }
}

}  // namespace dorvek
