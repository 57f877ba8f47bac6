/*
 * Integration tests for PAdES signing of PDFs. Each test builds or transforms a document, signs it
 * through a PAdESSigner, and judges the result with outside tools (qpdf, pdfsig, mutool, openssl,
 * pdftotext) and with a QPDF read-back of the form fields. The PadesSigning fixture owns one
 * temporary directory that holds the log file and every file handed to those tools. Its signer's
 * manager scans no modules, so its signatures come from the demo identity, while PadesOnCard adds
 * a SoftHSM2 token for the card path. The hostile documents check that inspection and signing give
 * an answer without large memory growth: either a new PAdES revision or the fallback appended
 * after the unchanged input.
 */
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <regex>

#include "common/logging.h"
#include "pkcs11/pkcs11_error.h"
#include "signer/demo_identity.h"
#include "signer/pades_signer.h"
#include "signer/signature_inspection.h"
#include "signer/signing_platform.h"
#include "support/agent_process.h"
#include "support/pdf_builder.h"
#include "support/softhsm.h"
#include "support/tools.h"

namespace dorvek::signer {
namespace {

using nlohmann::json;
using test::run_tool;
using test::shell_quoted;

// Builds a manager whose driver scan for the "Linux" platform finds only the given module paths:
// search_dirs is emptied so no directory scan adds others, and an empty list leaves the manager
// with no module at all.
std::shared_ptr<const pkcs11::PKCS11Manager> manager_for(const std::vector<std::string>& modules) {
    pkcs11::DriverScanSettings settings;
    settings.known_libs = {{"Linux", modules}};
    settings.search_dirs = {};
    return std::make_shared<const pkcs11::PKCS11Manager>("Linux", settings);
}

/// A field as read back from a signed file.
struct FieldReadBack {
    std::string name;
    // -1 means the field dictionary had no integer /F.
    long long flags = -1;
    // Empty when /Rect is not an array; otherwise its first four numbers in the order the file
    // gives them.
    std::vector<double> rect;
    // Stays -1 when /P matches no page.
    int page = -1;  ///< 0-based
};

// Parses the signed bytes with QPDF and reads each top-level entry of the catalog's /AcroForm
// /Fields array in order. The field dictionary is read as its own widget, so /F and /Rect come
// from it directly and kids are not followed. The page index comes from comparing the /P
// reference's object and generation numbers with every page's.
std::vector<FieldReadBack> read_fields(const std::string& pdf_bytes) {
    QPDF pdf;
    // Keeps QPDF's recovery warnings out of the test output.
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("out.pdf", pdf_bytes.data(), pdf_bytes.size());
    std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    std::vector<FieldReadBack> fields;
    QPDFObjectHandle list = pdf.getRoot().getKey("/AcroForm").getKey("/Fields");
    for (int i = 0; i < list.getArrayNItems(); ++i) {
        QPDFObjectHandle field = list.getArrayItem(i);
        FieldReadBack read;
        read.name = field.getKey("/T").getUTF8Value();
        if (field.getKey("/F").isInteger()) read.flags = field.getKey("/F").getIntValue();
        if (field.getKey("/Rect").isArray()) {
            // Reads exactly four items, the size of a PDF rectangle.
            for (int k = 0; k < 4; ++k) read.rect.push_back(field.getKey("/Rect").getArrayItem(k).getNumericValue());
        }
        for (std::size_t p = 0; p < pages.size(); ++p) {
            if (field.getKey("/P").getObjGen() == pages[p].getObjGen()) read.page = static_cast<int>(p);
        }
        fields.push_back(read);
    }
    return fields;
}

/// A two-page document whose form already holds two signature fields (one signed).
std::string with_two_signature_fields() {
    // Catalog and page tree are reserved before any add because the literal 2 0 R references below
    // name the page tree by number.
    test::PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int first = pdf.add("<< /Type /Page /Parent 2 0 R >>");
    const int second = pdf.add("<< /Type /Page /Parent 2 0 R >>");
    // A signature field that already has a value and /F 132; the test below expects /F to read
    // back as 4 on every field after signing, this one included.
    const int signed_field = pdf.add("<< /FT /Sig /T (Eski1) /V << /Type /Sig /Name (Eski) >> /F 132 >>");
    const int empty_field = pdf.add("<< /FT /Sig /T (Eski2) >>");
    // The MediaBox sits only on the page tree, so both pages inherit 612 by 792.
    pdf.set(tree, "<< /Type /Pages /Kids [" + std::to_string(first) + " 0 R " + std::to_string(second) +
                      " 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + std::to_string(signed_field) + " 0 R " +
                         std::to_string(empty_field) + " 0 R] >> >>");
    return pdf.build(catalog, "/ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]");
}

// Each test gets its own temporary directory, used for the log file and for every file given to an
// outside tool.
class PadesSigning : public ::testing::Test {
protected:
    // directory_ is a member and is already built when this body runs, so logging can go there
    // before any test signs; the fallback test reads its log from that directory.
    PadesSigning() {
        load_signing_platform();
        setup_logging(directory_.path());
    }

    // A null stamps value gives no stamp list, so the signer places its default stamp; the PIN is
    // always "0000".
    std::string sign(const std::string& pdf, const json& stamps = nullptr) {
        SigningOptions options;
        options.stamps_data = stamps;
        return signer_.sign_pdf_pades(pdf, SecretText("0000"), options);
    }

    // Returns the written path as a string for building tool command lines.
    std::string save(const std::string& name, const std::string& bytes) {
        const auto path = directory_.path() / name;
        test::write_text(path, bytes);
        return path.string();
    }

    /// Every independent judge must accept every signature of the file.
    void expect_valid(const std::string& output, int signatures) {
        // All judges read the same saved copy; qpdf must exit 0, which means it reported neither
        // errors nor warnings.
        const std::string path = save("judged.pdf", output);
        const auto check = run_tool("qpdf --check " + shell_quoted(path));
        EXPECT_EQ(check.status, 0) << check.output;
        const auto pdfsig = run_tool("pdfsig " + shell_quoted(path));
        std::size_t valid = 0;
        // Counts occurrences by restarting one character past each hit. The count must equal the
        // number of signatures, so every signature has to be reported as valid.
        for (std::size_t at = 0; (at = pdfsig.output.find("Signature is Valid.", at)) != std::string::npos; ++at) {
            ++valid;
        }
        EXPECT_EQ(valid, static_cast<std::size_t>(signatures)) << pdfsig.output;
        // An adbe subfilter would be a non-PAdES signature type, so none may appear.
        EXPECT_EQ(pdfsig.output.find("Signature Type: adbe"), std::string::npos) << pdfsig.output;
        // mutool's exit status is not checked; only the phrase "not valid" in its output fails the
        // test.
        const auto mutool = run_tool("mutool sign -v " + shell_quoted(path));
        EXPECT_EQ(mutool.output.find("not valid"), std::string::npos) << mutool.output;
        // The CMS check covers only the last signature, whose byte range must reach the end of the
        // file.
        expect_last_cms_verifies(output);
    }

    /// openssl cms -verify over the byte ranges of the last signature.
    void expect_last_cms_verifies(const std::string& output) {
        std::smatch match;
        // Only the text after the last /ByteRange is searched, so the regex picks the newest
        // signature even when earlier revisions hold others.
        const std::string tail = output.substr(output.rfind("/ByteRange ["));
        // The range must read [0 a b c]: bytes 0..a-1 and b..b+c-1 are signed, and the gap a..b-1
        // is the /Contents hex string.
        ASSERT_TRUE(std::regex_search(tail, match, std::regex(R"(/ByteRange \[0 (\d+) (\d+) (\d+) *\])")));
        const std::size_t a = std::stoull(match[1]), b = std::stoull(match[2]), c = std::stoull(match[3]);
        // b + c equal to the file size proves the second range ends at the final byte; for
        // example, a 40000-byte file with [0 1000 17386 22614] passes.
        EXPECT_EQ(b + c, output.size());
        ASSERT_EQ(output[a], '<');
        // The gap must open with '<' and close with '>', the delimiters of the hex string.
        ASSERT_EQ(output[b - 1], '>');
        std::string der;
        // Decodes the hex digits two at a time, from just after '<' up to just before '>'; any
        // zero padding in the reserved space ends up in der as well.
        for (std::size_t i = a + 1; i + 1 < b - 1; i += 2) {
            der += static_cast<char>(std::stoi(output.substr(i, 2), nullptr, 16));
        }
        // The signed content is the file with the whole gap removed, delimiters included.
        const auto content = save("content.bin", output.substr(0, a) + output.substr(b));
        const auto cms = save("cms.der", der);
        // -noverify skips the certificate chain check, so only the signature over the content is
        // checked; -binary passes the content bytes unconverted.
        const auto verified = run_tool("openssl cms -verify -binary -inform DER -noverify -in " + shell_quoted(cms) +
                                       " -content " + shell_quoted(content) + " -out /dev/null");
        EXPECT_NE(verified.output.find("Verification successful"), std::string::npos) << verified.output;
        const auto printed = run_tool("openssl cms -cmsout -print -inform DER -in " + shell_quoted(cms));
        // The signed attributes must carry signingCertificateV2 and no signingTime, as the
        // CAdES-based PAdES profile expects.
        EXPECT_NE(printed.output.find("id-smime-aa-signingCertificateV2"), std::string::npos);
        EXPECT_EQ(printed.output.find("signingTime"), std::string::npos);
    }

    // Declared before signer_ and so built first; the constructor body finds it ready.
    test::TempDir directory_;
    // No modules are scanned, so signing goes through the demo identity.
    PAdESSigner signer_{manager_for({})};
};

TEST_F(PadesSigning, ThreeStampsGiveThreeValidRevisionsWithTheSpecifiedRectangles) {
    const std::string input = test::simple_pdf(3);
    // Three stamps: page 1 at the default position; page 2 at 0/0 percent with camelCase keys;
    // page 7 of a three-page file with snake_case keys at 90/98 percent.
    const std::string output = sign(input, json::parse(R"([{"page": 1}, {"page": 2, "xPercent": 0, "yPercent": 0},
                                                          {"page": 7, "x_percent": 90, "y_percent": 98}])"));
    // The signer only appends: the input must survive byte for byte as a prefix.
    ASSERT_EQ(output.substr(0, input.size()), input);
    expect_valid(output, 3);
    std::size_t revisions = 0;
    // One %%EOF for the input plus one for each of the three signing revisions gives four.
    for (std::size_t at = 0; (at = output.find("%%EOF", at)) != std::string::npos; ++at) ++revisions;
    EXPECT_EQ(revisions, 4u);

    const auto fields = read_fields(output);
    ASSERT_EQ(fields.size(), 3u);
    // Every expected stamp measures 208.25 by 75.78 points (565.25 - 357 and 168.4 - 92.62). Page
    // 2's 0/0 puts it 5 points in from the left and from the top (837). Page 7 lands on the last
    // page, index 2, and its 90/98 request is held 5 points inside the right and bottom edges (590
    // and 5).
    const struct {
        const char* name;
        int page;
        std::vector<double> rect;
    } expected[] = {{"Signature_1", 0, {357, 92.62, 565.25, 168.4}},
                    {"Signature_2", 1, {5, 761.22, 213.25, 837}},
                    {"Signature_3", 2, {381.75, 5, 590, 80.78}}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fields[i].name, expected[i].name);
        EXPECT_EQ(fields[i].page, expected[i].page);
        // Annotation flag 4 is the PDF Print flag.
        EXPECT_EQ(fields[i].flags, 4);
        ASSERT_EQ(fields[i].rect.size(), 4u);
        // Coordinates match to within 0.005, and a failure names the field and the coordinate
        // index.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(fields[i].rect[k], expected[i].rect[k], 0.005) << i << ' ' << k;
    }
    // The package's own inspector must count the same three signatures.
    EXPECT_EQ(inspect_pdf_signatures(output).sig_count, 3);

    const auto text = run_tool("pdftotext " + shell_quoted(save("text.pdf", output)) + " -");
    // pdftotext must find the stamp's visible lines in this order, ending with the date label.
    EXPECT_NE(text.output.find("Dijital Olarak Imzalayan\nÖrnek İmzacı\nTarih: "), std::string::npos) << text.output;
}

TEST_F(PadesSigning, CrossReferenceStreamsObjectStreamsAndAnExistingForm) {
    // qpdf rewrites the two-field form into object streams with a cross-reference stream, so the
    // signer has to append to that layout.
    const std::string plain = save("plain.pdf", with_two_signature_fields());
    const std::string streams = (directory_.path() / "streams.pdf").string();
    ASSERT_EQ(run_tool("qpdf --object-streams=generate " + shell_quoted(plain) + " " + shell_quoted(streams)).status,
              0);
    const std::string input = test::read_file(streams);
    const std::string output = sign(input);
    ASSERT_EQ(output.substr(0, input.size()), input);
    EXPECT_NE(output.find("/Type /XRef", input.size()), std::string::npos);  // a stream after a stream
    expect_valid(output, 1);
    const auto fields = read_fields(output);
    // The two existing fields stay in place and the new field comes third, numbered after them as
    // Signature_3.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[2].name, "Signature_3");
    // Both existing fields, the one with /F 132 and the one with no /F, read back as 4, just like
    // the new field.
    for (const auto& field : fields) EXPECT_EQ(field.flags, 4) << field.name;
    // 612 x 792 inherited from the page tree: the default stamp ends 5 points from the right edge.
    EXPECT_NEAR(fields[2].rect[2], 607, 0.005);
}

TEST_F(PadesSigning, AMediaBoxWithAnOffsetOriginKeepsTheStampOnThePage) {
    // One page whose MediaBox starts at (100, 200) and measures 595 by 842.
    const std::string output = sign(test::simple_pdf(1, "[100 200 695 1042]"));
    expect_valid(output, 1);
    const auto rect = read_fields(output).at(0).rect;
    // The stamp follows the box's origin: its lower-left corner is the origin plus 381.75 and
    // 92.62.
    EXPECT_NEAR(rect[0], 100 + 381.75, 0.005);
    EXPECT_NEAR(rect[1], 200 + 92.62, 0.005);
}

// Stamp page numbers are 1-based, so page 1000 of a 1000-page file reads back as index 999.
TEST_F(PadesSigning, AThousandPagesAndTheLastPage) {
    const std::string output = sign(test::simple_pdf(1000), json::parse(R"([{"page": 1000}])"));
    expect_valid(output, 1);
    EXPECT_EQ(read_fields(output).at(0).page, 999);
}

TEST_F(PadesSigning, AFailingStampFallsBackOverTheUnchangedInput) {
    const std::string input = test::simple_pdf(2);
    // The third stamp gives its page as a string, which makes placement fail after two good
    // entries.
    const std::string output = sign(input, json::parse(R"([{"page": 1}, {"page": 2}, {"page": "2"}])"));
    ASSERT_EQ(output.substr(0, input.size()), input);
    // The fallback output starts right after the input with this 28-character marker.
    EXPECT_EQ(output.substr(input.size(), 28), "\n\n% PAdES Digital Signature\n");
    // No PAdES field remains: the two good stamps do not leave a partial revision behind.
    EXPECT_EQ(output.find("Signature_1"), std::string::npos);
    // The warning must appear in the fixture's log file with its message followed by the
    // StampPlacementError type.
    const std::string log = test::read_file(directory_.path() / LOG_FILE_NAME);
    EXPECT_NE(log.find("[WARNING] mac_pades_signer: PAdES imzalama başarısız oldu, ikincil imza yöntemine geçiliyor: "
                       "Sayfa numarası bir sayı olmalı.\ndorvek::signer::StampPlacementError"),
              std::string::npos)
        << log;
}

/// The card path: SoftHSM2 with one certificate and its key.
class PadesOnCard : public PadesSigning {
protected:
    // All members are built before this body runs, so key_ and certificate_ already exist when the
    // token gets them; key and certificate share the id "42" so they pair up.
    PadesOnCard() {
        slot_ = hsm_.init_token("KART");
        hsm_.import_key("KART", key_.get(), "42");
        hsm_.import_certificate("KART", certificate_, "42", "");
    }
    test::SoftHsm hsm_;
    EvpPkeyPtr key_ = test::make_rsa_key();
    test::Bytes certificate_ = test::make_certificate(key_.get(), {{"CN", "AYŞE KAYA"}});
    // Replaced in the constructor by the slot that init_token returns.
    unsigned long slot_ = 0;
};

TEST_F(PadesOnCard, SignsOnTheCardWithItsCertificateAndRefusesAWrongPinOnce) {
    // A manager that scans the SoftHSM2 module, unlike the fixture's demo-only signer.
    PAdESSigner signer(manager_for({test::SOFTHSM_MODULE}));
    SigningOptions options;
    // Slot and module path select the token; no cert_id is given, so the slot's only certificate
    // is used.
    options.slot_id = slot_;
    options.lib_path = test::SOFTHSM_MODULE;
    const std::string output = signer.sign_pdf_pades(test::simple_pdf(), SecretText("1234"), options);
    expect_valid(output, 1);
    const auto pdfsig = run_tool("pdfsig " + shell_quoted(save("card.pdf", output)));
    // pdfsig must show the card certificate's common name, and the stamp text must show the same
    // name in mixed case.
    EXPECT_NE(pdfsig.output.find("Common Name: AYŞE KAYA"), std::string::npos) << pdfsig.output;
    EXPECT_NE(run_tool("pdftotext " + shell_quoted(save("card.pdf", output)) + " -").output.find("Ayşe Kaya"),
              std::string::npos);

    // A wrong PIN comes out as pkcs11::PinError, not as a fallback signature.
    EXPECT_THROW(signer.sign_pdf_pades(test::simple_pdf(), SecretText("9999"), options), pkcs11::PinError);

    // A module path the scan did not report: the Demo identity's certificate and key, together.
    options.lib_path = "/usr/lib/not-scanned.so";
    const std::string demo = signer.sign_pdf_pades(test::simple_pdf(), SecretText("1234"), options);
    expect_valid(demo, 1);
    EXPECT_NE(run_tool("pdfsig " + shell_quoted(save("demo.pdf", demo))).output.find("Örnek İmzacı"),
              std::string::npos);
}

TEST_F(PadesSigning, A4096BitCardKeyFitsTheReservedContents) {
    // A token of this test's own; a 4096-bit RSA key gives a 512-byte signature, so the CMS has to
    // fit in the reserved /Contents space.
    test::SoftHsm hsm;
    const unsigned long slot = hsm.init_token("BUYUK");
    const EvpPkeyPtr key = test::make_rsa_key(4096);
    hsm.import_key("BUYUK", key.get(), "07");
    hsm.import_certificate("BUYUK", test::make_certificate(key.get(), {{"CN", "Uzun Anahtar"}}), "07", "");
    PAdESSigner signer(manager_for({test::SOFTHSM_MODULE}));
    SigningOptions options;
    options.slot_id = slot;
    options.lib_path = test::SOFTHSM_MODULE;
    // cert_id picks the certificate imported with id "07", given here as the single byte 0x07.
    options.cert_id = pkcs11::Bytes{0x07};
    expect_valid(signer.sign_pdf_pades(test::simple_pdf(), SecretText("1234"), options), 1);
}

}  // namespace
}  // namespace dorvek::signer

namespace dorvek::signer {
namespace {

/// Documents made to break readers: each is inspected and signed, and must give an answer
/// (never a crash, never an allocation as large as a claim in the file).
std::vector<std::pair<std::string, std::string>> hostile_documents(const std::filesystem::path& work) {
    // Each entry pairs a name for failure messages with the document bytes.
    std::vector<std::pair<std::string, std::string>> documents;
    const std::string plain = test::simple_pdf(2);
    // Half of a valid file, cut off mid-structure.
    documents.emplace_back("truncated", plain.substr(0, plain.size() / 2));
    const auto input = work / "plain.pdf";
    test::write_text(input, plain);
    // qpdf makes an AES-256 encrypted copy (empty user password, owner password "sahip") and a
    // linearised copy; their exit status is not checked.
    for (const auto& [name, options] : std::vector<std::pair<std::string, std::string>>{
             {"encrypted", "--encrypt '' sahip 256 --"}, {"linearised", "--linearize"}}) {
        const auto output = work / (name + ".pdf");
        run_tool("qpdf " + options + " " + test::shell_quoted(input.string()) + " " +
                 test::shell_quoted(output.string()));
        documents.emplace_back(name, test::read_file(output));
    }
    std::string broken = plain;
    // Replaces everything after "startxref\n" (10 characters) with the offset 7, so the final
    // startxref points at byte 7 instead of the real table.
    broken.replace(broken.rfind("startxref\n") + 10, std::string::npos, "7\n%%EOF\n");
    documents.emplace_back("broken cross-reference", broken);

    // Builds a one-page catalog and page tree. Catalog and tree are reserved first, then the page
    // and the optional extra object are added; the literal references in the cases below name
    // objects by these numbers.
    const auto page_tree = [](const std::string& catalog_extra, const std::string& kids, int count,
                              const std::string& extra_object = "") {
        test::PdfBuilder pdf;
        const int catalog = pdf.reserve();
        const int tree = pdf.reserve();
        const int page = pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
        if (!extra_object.empty()) pdf.add(extra_object);
        pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
        pdf.set(catalog, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
        (void)page;
        return pdf.build(catalog);
    };
    // A text field that lists itself as its own kid and its own parent.
    documents.emplace_back("/Fields loop", page_tree("/AcroForm << /Fields [4 0 R] >>", "3 0 R", 1,
                                                     "<< /FT /Tx /T (Dongu) /Kids [4 0 R] /Parent 4 0 R >>"));
    // The tree lists itself among its kids.
    documents.emplace_back("page tree cycle", page_tree("", "2 0 R 3 0 R", 2));
    // An empty tree that claims zero pages.
    documents.emplace_back("no pages", page_tree("", "", 0));
    // An unreferenced stream whose /Length claims 2147483648 bytes while holding only a few; a
    // reader that allocates by the claim would take 2 GiB.
    documents.emplace_back("2 GB /Length claim",
                           page_tree("", "3 0 R", 1, "<< /Length 2147483648 >>\nstream\nBT ET\nendstream"));
    return documents;
}

TEST_F(PadesSigning, HostileDocumentsGetAnAnswerAndNoLargeAllocation) {
    test::TempDir work;
    for (const auto& [name, document] : hostile_documents(work.path())) {
        // VmHWM is the process's peak resident memory in KiB, so the difference from before to
        // after bounds how far the peak grew; the limit is 256 MiB (256 * 1024 KiB).
        const long before_kib = test::process_status_kib("self", "VmHWM:");
        // None of the documents carries a signature, so inspection must report none, whether or
        // not it can parse the file.
        const InspectionResult inspection = inspect_pdf_signatures(document);
        EXPECT_FALSE(inspection.is_signed) << name;
        EXPECT_EQ(inspection.sig_count, 0) << name;
        EXPECT_TRUE(inspection.signers.empty()) << name;

        std::string output;
        // Signing must not throw for any of them; it either appends a PAdES revision or the
        // fallback.
        ASSERT_NO_THROW(output = sign(document)) << name;
        ASSERT_GT(output.size(), document.size()) << name;
        EXPECT_EQ(output.compare(0, document.size(), document), 0) << name << ": the input must stay as it was";
        // The fallback marker without its trailing newline, 27 characters.
        const bool fallback = output.compare(document.size(), 27, "\n\n% PAdES Digital Signature") == 0;
        if (!fallback) {
            const auto check = run_tool("qpdf --check " + shell_quoted(save("signed.pdf", output)));
            // qpdf exits with 2 on errors and 3 on warnings; only errors fail the test, since a
            // damaged input can still warn after signing.
            EXPECT_NE(check.status, 2) << name << check.output;
        }
        EXPECT_LT(test::process_status_kib("self", "VmHWM:") - before_kib, 256 * 1024) << name;
        // Prints which path each document took.
        std::printf("%s: %s\n", name.c_str(), fallback ? "fallback" : "PAdES revision");
    }
}

}  // namespace
}  // namespace dorvek::signer
