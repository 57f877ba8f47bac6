/*
 * Turns a document link into a downloaded document: parse_document_link yields the address, name,
 * id and cookie, the downloader fetches the body, and its base64 text is stored as the Pending
 * document and then handed to the page through push, whose script push_statement builds. Any
 * exception in that path is logged and answered with nothing, so the caller never sees a failure.
 */
#include "service/document_intake.h"

#include "common/base64.h"
#include "common/http_client.h"
#include "common/json_writer.h"
#include "common/logging.h"
#include "common/traced_error.h"
#include "service/document_link.h"

namespace dorvek {

std::string push_statement(const std::string& document_text, const std::string& file_name) {
    // Both arguments pass through write_json as string records, so quotes or backslashes in the
    // text or the file name come out escaped inside the statement.
    return "loadPdfFromHost(" + write_json(Record(document_text)) + ", " + write_json(Record(file_name)) + ");";
}

std::string download_linked_document(const std::string& address, const std::optional<std::string>& cookie) {
    HttpGetOptions options;
    options.user_agent = "Dorvek-EImza-Agent/2.8";
    options.timeout = std::chrono::seconds(15);
    // The Cookie header is set only when the link carried a cookie.
    if (cookie) options.cookie = *cookie;
    return http_get(address, options).body;
}

std::optional<std::pair<std::string, std::string>> load_url_to_api(
    const std::optional<std::string>& link, PendingDocumentSlot& pending,
    const std::function<void(const std::string& text, const std::string& name)>& push, const LinkDownloader& download) {
    // A missing or empty link ends here without logging.
    if (!link || link->empty()) return std::nullopt;
    const auto log = get_logger(LOGGER_APP);
    try {
        // Only the redacted form is logged, because the query may carry a cookie value.
        log->info("URL işleniyor: {}", redacted_link(*link));
        const DocumentLink target = parse_document_link(*link);
        if (!target.address) {
            log->warn("Geçerli bir PDF URL'si bulunamadı.");
            return std::nullopt;
        }
        log->info("PDF İndiriliyor: {} (Dosya: {}, Doküman ID: {})", *target.address, target.file_name, target.doc_id);
        // A throwing download reaches the catch below before pending or the page is touched.
        std::string body = download(*target.address, target.cookie);
        const std::string text = encode_base64(body);

        // The same text goes under both "b64" and "pdf_base64", and the name under both "filename"
        // and "file_name", so a reader of either spelling finds it.
        Record record;
        record["b64"] = text;
        record["pdf_base64"] = text;
        record["url"] = *target.address;
        record["doc_id"] = target.doc_id;
        record["filename"] = target.file_name;
        record["file_name"] = target.file_name;
        pending.replace(std::move(record));
        push(text, target.file_name);
        // The raw bytes, not the base64 text, are answered with the document id, which stays "1"
        // when the link has no doc_id.
        return std::make_pair(std::move(body), target.doc_id);
    } catch (...) {
        log_current_failure(*log, spdlog::level::err, "URL yükleme hatası: " + current_failure_text());
        return std::nullopt;
    }
}

}  // namespace dorvek
