#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/pending_document.h"
#include "service/host_window.h"

namespace dorvek {

/// The statement that hands a document to the page: loadPdfFromHost("<text>", "<name>"),
/// both arguments written as JSON string literals so nothing in them can end the literal.
std::string push_statement(const std::string& document_text, const std::string& file_name);

/// Fetches a document: (address, cookie or nothing) -> body; throws on any failure.
using LinkDownloader = std::function<std::string(const std::string& address, const std::optional<std::string>& cookie)>;

/// The production downloader: libcurl, 15 s per wait, redirects followed, http(s) only,
/// User-Agent "Dorvek-EImza-Agent/2.8", the Cookie header when given.
std::string download_linked_document(const std::string& address, const std::optional<std::string>& cookie);

/// The link intake: downloads the document a link names, stores it as the Pending
/// document (six keys) and pushes it to the page through `push` (which does nothing when no
/// window is attached). Answers the bytes and the document id, or nothing; never fails.
std::optional<std::pair<std::string, std::string>> load_url_to_api(
    const std::optional<std::string>& link, PendingDocumentSlot& pending,
    const std::function<void(const std::string& text, const std::string& name)>& push,
    const LinkDownloader& download = download_linked_document);

}  // namespace dorvek
