#pragma once

#include <string>

#include "common/json_writer.h"

namespace dorvek {

/// What the bridge needs of the service object. The service object implements it; the
/// bridge never knows more of it, so routes can be tested against a stand-in.
class BridgeServiceApi {
public:
    virtual ~BridgeServiceApi() = default;

    /// {"certificates": [...]}; never fails (a listing failure gives an empty list).
    virtual Record list_certificates() = 0;

    /// A Signing result for the whole request object; never fails.
    virtual Record sign_pdf(Record request) = 0;

    /// The same result as JSON text (as write_json writes it); a large signed document goes
    /// into the text without a Record holding it first.
    virtual std::string sign_pdf_answer(Record request) = 0;

    /// Whether a host window is attached.
    virtual bool has_window() const = 0;

    /// Shows the document in the attached window's page; may throw.
    virtual void push_pdf_to_page(const std::string& document_text, const Record& file_name) = 0;
};

}  // namespace dorvek
