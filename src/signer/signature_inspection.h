#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json_writer.h"

namespace dorvek::signer {

/// How many signatures a PDF already holds and, where known, who made them.
struct InspectionResult {
    bool is_signed = false;
    int sig_count = 0;
    std::vector<std::string> signers;

    /// {"is_signed": ..., "sig_count": ..., "signers": [...]}
    Record to_record() const;
};

/// Counts the top-level signature fields of the document's form (a byte search for
/// "/ByteRange" or "/SubFilter /ETSI.CAdES.detached" stands in when the form has none) and
/// names the signers of the signed ones. Never fails: an unreadable document gives
/// false, 0, [] and a warning line.
InspectionResult inspect_pdf_signatures(std::string_view pdf_bytes);

}  // namespace dorvek::signer
