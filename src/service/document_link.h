#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvek {

/// What a document link names: the address to download and how to label the document.
struct DocumentLink {
    std::optional<std::string> address;  ///< nothing when the link names no usable address
    std::string file_name = "belge.pdf";
    std::string doc_id = "1";
    std::optional<std::string> cookie;
};

/// Reads a "dorvek-signer://" link (query keys doc_url/pdf_url/url, doc_name/filename/
/// file_name/name, doc_id, cookie; else the host part and path) or a plain web link.
/// Quote characters around the link are dropped first. An address whose scheme is not
/// http or https counts as none.
DocumentLink parse_document_link(std::string_view link);

/// The link for the log: a cookie value replaced by a redaction mark.
std::string redacted_link(std::string_view link);

}  // namespace dorvek
