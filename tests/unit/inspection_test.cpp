/*
 * Runs inspect_pdf_signatures over small PDFs built in memory and compares each result, written as
 * JSON by text, with one expected string. with_fields builds a one-page document whose AcroForm
 * lists the given field objects in order. The table test uses it for signed, unsigned, nested and
 * dangling fields, and the last test sends logging to a temporary directory to check that non-PDF
 * bytes give an empty result and a warning line.
 */
#include <gtest/gtest.h>

#include "common/logging.h"
#include "signer/signature_inspection.h"
#include "support/agent_process.h"
#include "support/pdf_builder.h"

namespace dorvek::signer {
namespace {

using test::PdfBuilder;

/// A one-page document whose form lists the given field objects (bodies), in order.
std::string with_fields(const std::vector<std::string>& field_bodies, const std::string& content = "0 0 m") {
    PdfBuilder pdf;
    // The catalog and page tree are reserved before anything else is added, because the page and
    // catalog bodies below refer to the tree by the fixed number 2.
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int stream = pdf.add_stream("", content);
    const int page =
        pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(stream) + " 0 R >>");
    std::string fields;
    for (const auto& body : field_bodies) {
        // The body "missing" adds no object and lists a reference to object 99 instead, so the
        // form points at an object the document does not contain.
        fields += body == "missing" ? "99 0 R " : std::to_string(pdf.add(body)) + " 0 R ";
    }
    pdf.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>");
    return pdf.build(catalog);
}

std::string text(const InspectionResult& result) {
    return write_json(result.to_record());
}

TEST(Inspection, CountsTopLevelSignatureFieldsAndNamesTheSignedOnes) {
    struct Case {
        std::string pdf;
        const char* expected;
    };
    // Signer names come only from a field's /V signature dictionary. Field B in the second case
    // counts but adds no name, and the \376 octal escape comes out as U+00FE. A /V without /Name
    // gets the fixed fallback name, and a /V that is the number 5 adds no name.
    const Case cases[] = {
        {test::simple_pdf(), R"({"is_signed": false, "sig_count": 0, "signers": []})"},
        {with_fields({"<< /FT /Sig /T (A) /V << /Type /Sig /Name (Ay\\376e) >> >>", "<< /FT /Sig /T (B) >>"}),
         R"({"is_signed": true, "sig_count": 2, "signers": ["Ay\u00fee"]})"},
        {with_fields({"<< /FT /Sig /T (A) /V << /Type /Sig >> >>"}),
         R"({"is_signed": true, "sig_count": 1, "signers": ["Bilinmeyen \u0130mzalayan"]})"},
        {with_fields({"<< /FT /Tx /T (metin) >>", "<< /FT /Btn /T (kutu) >>"}),
         R"({"is_signed": false, "sig_count": 0, "signers": []})"},
        {with_fields({"<< /T (ust) /Kids [<< /FT /Sig /T (alt) >>] >>"}, "% /ByteRange"),
         R"({"is_signed": true, "sig_count": 1, "signers": []})"},
        {with_fields({"missing", "<< /FT /Sig /T (B) /V 5 >>", "<< /FT /Sig /T (C) >>"}),
         R"({"is_signed": true, "sig_count": 2, "signers": []})"},
        {test::simple_pdf() + "% /SubFilter /ETSI.CAdES.detached\n",
         R"({"is_signed": true, "sig_count": 1, "signers": []})"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(inspect_pdf_signatures(c.pdf)), c.expected);
}

TEST(Inspection, BytesThatAreNotAPdfGiveNothingAndOneWarning) {
    test::TempDir directory;
    setup_logging(directory.path());
    EXPECT_EQ(text(inspect_pdf_signatures("this is not a PDF /ByteRange")),
              R"({"is_signed": false, "sig_count": 0, "signers": []})");
    const std::string log = test::read_file(directory.path() / LOG_FILE_NAME);
    EXPECT_NE(log.find("[WARNING] mac_pades_signer: PDF imza kontrol hatası: "), std::string::npos) << log;
}

}  // namespace
}  // namespace dorvek::signer
