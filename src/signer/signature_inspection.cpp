/*
 * Loads a PDF from memory with qpdf, walks the entries of the form's /Fields array, counts those
 * whose /FT is /Sig and collects the /Name of each one carrying a dictionary /V. form_fields
 * throws on a malformed catalog or form, and inspect_pdf_signatures turns any such failure into an
 * empty result with a warning. When no signature field is counted, a raw byte search can still
 * report a single signature.
 */
#include "signer/signature_inspection.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <stdexcept>

#include "common/logging.h"

namespace dorvek::signer {
namespace {

constexpr const char* UNKNOWN_SIGNER = "Bilinmeyen İmzalayan";

// Strings are decoded to UTF-8, names keep their leading slash as qpdf gives them, and any other
// type is written back in PDF syntax.
std::string text_of(QPDFObjectHandle value) {
    if (value.isString()) return value.getUTF8Value();
    if (value.isName()) return value.getName();
    return value.unparse();
}

/// The form's /Fields array, or a null handle when there is no form or no field list.
QPDFObjectHandle form_fields(QPDF& pdf) {
    // A missing /AcroForm or /Fields means an unsigned document and gives a null handle; present
    // but of the wrong type, they throw and fail the whole inspection.
    QPDFObjectHandle root = pdf.getTrailer().getKey("/Root");
    if (!root.isDictionary()) throw std::runtime_error("Belgede katalog (/Root) yok.");
    if (!root.hasKey("/AcroForm")) return QPDFObjectHandle::newNull();
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (!form.isDictionary()) throw std::runtime_error("/AcroForm bir sözlük değil.");
    if (!form.hasKey("/Fields")) return QPDFObjectHandle::newNull();
    QPDFObjectHandle fields = form.getKey("/Fields");
    if (!fields.isArray()) throw std::runtime_error("/Fields bir dizi değil.");
    return fields;
}

}  // namespace

Record InspectionResult::to_record() const {
    Record record;
    record["is_signed"] = is_signed;
    record["sig_count"] = sig_count;
    record["signers"] = signers;
    return record;
}

InspectionResult inspect_pdf_signatures(std::string_view pdf_bytes) {
    InspectionResult result;
    try {
        QPDF pdf;
        // qpdf may repair damaged files while reading; its warnings are kept quiet, and the file
        // name is only a label for its messages.
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("inspected.pdf", pdf_bytes.data(), pdf_bytes.size());
        QPDFObjectHandle fields = form_fields(pdf);
        const int count = fields.isArray() ? fields.getArrayNItems() : 0;
        for (int i = 0; i < count; ++i) {
            try {
                QPDFObjectHandle field = fields.getArrayItem(i);
                // Only direct entries are examined; a signature field nested under /Kids is not
                // reached. An entry that is not a dictionary or not /Sig is skipped silently.
                if (!field.isDictionary() || !field.getKey("/FT").isNameAndEquals("/Sig")) continue;
                ++result.sig_count;
                // An unsigned signature field still counts, so signers can be shorter than
                // sig_count.
                if (!field.hasKey("/V")) continue;
                QPDFObjectHandle value = field.getKey("/V");
                if (!value.isDictionary()) continue;
                result.signers.push_back(value.hasKey("/Name") ? text_of(value.getKey("/Name")) : UNKNOWN_SIGNER);
            } catch (const std::exception&) {
                // An entry that cannot be read is passed over; the rest still count.
            }
        }
        // The byte search ignores how many matches there are and only ever reports one signature,
        // and only when the field walk found none.
        if (result.sig_count == 0 && (pdf_bytes.find("/ByteRange") != std::string_view::npos ||
                                      pdf_bytes.find("/SubFilter /ETSI.CAdES.detached") != std::string_view::npos)) {
            result.sig_count = 1;
        }
    } catch (const std::exception& failure) {
        get_logger(LOGGER_SIGNER)->warn("PDF imza kontrol hatası: {}", failure.what());
        // Counts gathered before the failure are dropped; the caller gets false, 0 and no signers.
        return {};
    }
    result.is_signed = result.sig_count > 0;
    return result;
}

}  // namespace dorvek::signer
