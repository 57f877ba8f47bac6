/*
 * Exercises the bridge API, the document-link parser and the URL intake path. The Service fixture
 * builds a JSApi over an empty pending slot, a PKCS#11 manager with no modules and an engine
 * lambda that records each call and answers "signed:" plus the PDF, so tests can check both what
 * reached the engine and what came back. FakeWindow records what it is asked and returns whatever
 * dialog answer a test stored. The intake tests pass a download lambda or run a local TCP server
 * on its own thread, and read the log file to check what was written and what was masked.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/reusable_tcp_server.h"
#include "common/base64.h"
#include "common/logging.h"
#include "service/document_intake.h"
#include "service/document_link.h"
#include "service/js_api.h"
#include "support/agent_process.h"
#include "support/pdf_builder.h"
#include "support/tools.h"

namespace dorvek {
namespace {

using nlohmann::json;

/// A window that answers its dialogs as told and records what it was asked.
class FakeWindow final : public HostWindow {
public:
    // Each statement is appended in call order and nothing is executed.
    void evaluate_script(const std::string& statement) override { statements.push_back(statement); }
    // Both dialogs keep only the latest filter list and return the JSON a test stored beforehand,
    // which is null when the test stored none.
    json open_dialog(const std::vector<std::string>& filters) override {
        seen_filters = filters;
        return open_answer;
    }
    json save_dialog(const std::string& suggested, const std::vector<std::string>& filters) override {
        suggested_names.push_back(suggested);
        seen_filters = filters;
        return save_answer;
    }
    std::vector<std::string> statements;
    std::vector<std::string> suggested_names;
    std::vector<std::string> seen_filters;
    json open_answer;
    json save_answer;
};

// With no known libraries and no search directories the manager finds no module; FixedAnswers
// relies on this when it expects only the demo entry.
std::shared_ptr<const pkcs11::PKCS11Manager> no_modules() {
    pkcs11::DriverScanSettings settings;
    settings.known_libs = {};
    settings.search_dirs = {};
    return std::make_shared<const pkcs11::PKCS11Manager>("Linux", settings);
}

/// What the engine stand-in was asked.
struct EngineCall {
    std::string pdf;
    std::string pin;
    signer::SigningOptions options;
};

class Service : public ::testing::Test {
protected:
    // Logging is set up in the constructor body, after directory and api are built, so each test's
    // log lines go to that test's own temporary directory.
    Service() { setup_logging(directory.path()); }

    test::TempDir directory;
    PendingDocumentSlot pending;
    std::vector<EngineCall> calls;
    // The engine callback copies the PIN out of SecretText and returns "signed:" plus its input,
    // which lets the tests compute the expected signed bytes.
    JSApi api{pending, Record::object(), no_modules(),
              [this](std::string&& pdf, const SecretText& pin, const signer::SigningOptions& options) {
                  calls.push_back({pdf, std::string(pin.view()), options});
                  return "signed:" + pdf;
              }};
};

// Base64 of a short text starting with %PDF-1.4; when decoding succeeds the engine receives
// exactly that text.
const std::string PDF_TEXT = encode_base64("%PDF-1.4 x");

TEST_F(Service, ReadsSigningRequestsByKeyOrderAndDefaults) {
    struct Case {
        Record params;
        Record named;
        const char* outcome;  // "signed", "missing" or "failure"
        unsigned long slot;
        const char* pin;
    };
    // Each case starts from this request; with() overwrites only the keys it lists, so a case
    // states just what differs.
    const Record document{{"pdf_b64", PDF_TEXT}, {"pin", "1234"}};
    auto with = [&](std::initializer_list<std::pair<const char*, Record>> changes) {
        Record request = document;
        for (const auto& [key, value] : changes) request[key] = value;
        return request;
    };
    // String params are parsed as JSON and must give an object, and null params fall back to the
    // named record. An empty pdf_b64 yields to pdf_base64; an empty or zero PIN counts as missing,
    // while 4321 becomes "4321". slot_id "2" gives 2 and 1.9 is cut to 1, while null or "abc" give
    // a failure. A data: URL prefix is removed before decoding.
    const Case cases[] = {
        {document, Record::object(), "signed", 0, "1234"},
        {Record(document.dump()), Record::object(), "signed", 0, "1234"},
        {Record("[1, 2]"), Record::object(), "missing", 0, ""},
        {Record("not json"), Record::object(), "missing", 0, ""},
        {Record(nullptr), document, "signed", 0, "1234"},
        {with({{"pdf_b64", ""}, {"pdf_base64", PDF_TEXT}}), Record::object(), "signed", 0, "1234"},
        {with({{"pin", ""}}), Record::object(), "missing", 0, ""},
        {with({{"pin", 0}}), Record::object(), "missing", 0, ""},
        {with({{"pin", 4321}}), Record::object(), "signed", 0, "4321"},
        {with({{"slot_id", "2"}}), Record::object(), "signed", 2, "1234"},
        {with({{"slot_id", 1.9}}), Record::object(), "signed", 1, "1234"},
        {with({{"slot_id", nullptr}}), Record::object(), "failure", 0, ""},
        {with({{"slot_id", "abc"}}), Record::object(), "failure", 0, ""},
        {with({{"pdf_b64", "data:application/pdf;base64," + PDF_TEXT}}), Record::object(), "signed", 0, "1234"},
    };
    for (const Case& c : cases) {
        // calls is cleared per case so the size check sees only this case's engine call.
        calls.clear();
        const Record result = api.sign_pdf(c.params, c.named);
        const std::string where = c.params.dump() + " / " + c.named.dump();
        if (std::string(c.outcome) == "signed") {
            ASSERT_EQ(calls.size(), 1u) << where;
            EXPECT_EQ(calls[0].pdf, "%PDF-1.4 x") << where;
            EXPECT_EQ(calls[0].pin, c.pin) << where;
            EXPECT_EQ(calls[0].options.slot_id, c.slot) << where;
            EXPECT_EQ(write_json(result),
                      R"({"success": true, "status": "success", "signed_b64": ")" + encode_base64("signed:%PDF-1.4 x") +
                          R"(", "signed_pdf_b64": ")" + encode_base64("signed:%PDF-1.4 x") +
                          R"(", "message": "Belge e-imza ile ba\u015far\u0131yla imzaland\u0131."})")
                << where;
        } else if (std::string(c.outcome) == "missing") {
            EXPECT_TRUE(calls.empty()) << where;
            EXPECT_EQ(
                write_json(result),
                R"({"success": false, "status": "error", "error": "Eksik parametre (PDF verisi veya PIN )"
                R"(\u015fifresi eksik).", "message": "Eksik parametre (PDF verisi veya PIN \u015fifresi eksik)."})")
                << where;
        } else {
            // For a failure only the shape is fixed: status "error", with error and message
            // holding the same text.
            EXPECT_TRUE(calls.empty()) << where;
            EXPECT_EQ(result["status"], "error") << where;
            EXPECT_EQ(result["error"], result["message"]) << where;
        }
        // The bridge's answer text is the same result, written without a Record.
        if (c.named.empty()) {
            // sign_pdf_answer takes no named record, so the comparison runs only for cases whose
            // whole request is in params.
            EXPECT_EQ(api.sign_pdf_answer(c.params), write_json(result)) << where;
        }
    }
}

TEST_F(Service, AnswerTextCarriesALargeDocumentLikeTheRecord) {
    // One byte over 6 MiB, filled with i*7919 mod 251 so the bytes vary and include zero; for
    // example, i=1 gives 7919 mod 251 = 138.
    std::string document(6 * 1024 * 1024 + 1, '\0');
    for (std::size_t i = 0; i < document.size(); ++i) document[i] = static_cast<char>(i * 7919 % 251);
    const Record request{{"pdf_b64", encode_base64(document)}, {"pin", "1"}, {"file_name", "büyük \"belge\".pdf"}};
    EXPECT_EQ(api.sign_pdf_answer(request), write_json(api.sign_pdf(request)));

    // With a window set, the same request also goes through the save dialog; the answer must still
    // match the Record, and the signed bytes must land at the chosen non-ASCII path.
    const auto window = std::make_shared<FakeWindow>();
    window->save_answer = (directory.path() / "çıktı.pdf").string();
    api.set_window(window);
    const std::string answer = api.sign_pdf_answer(request);
    EXPECT_EQ(answer, write_json(api.sign_pdf(request)));
    EXPECT_EQ(Record::parse(answer)["signed_pdf_b64"], encode_base64("signed:" + document));
    EXPECT_EQ(test::read_file(directory.path() / "çıktı.pdf"), "signed:" + document);
}

TEST_F(Service, PassesStampsLabelsPathsAndTheCertificateIdToTheEngine) {
    // The empty stamps array does not hide stamps_data, whose one entry reaches the engine.
    // token_dll, signer_name and cert_id_hex map to lib_path, cert_label and cert_id, and the hex
    // is read without regard to case.
    api.sign_pdf(Record{{"pdf_b64", PDF_TEXT},
                        {"pin", "1"},
                        {"stamps", Record::array()},
                        {"stamps_data", Record::array({Record{{"page", 2}}})},
                        {"token_dll", "/lib/x.so"},
                        {"signer_name", "Ali"},
                        {"cert_id_hex", "0a0B"}},
                 Record::object());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].options.stamps_data, json::parse(R"([{"page": 2}])"));
    EXPECT_EQ(calls[0].options.lib_path, "/lib/x.so");
    EXPECT_EQ(calls[0].options.cert_label, "Ali");
    EXPECT_EQ(calls[0].options.cert_id, (pkcs11::Bytes{0x0a, 0x0b}));
}

TEST_F(Service, TheSaveDialogSuggestsNamesAndWritesTheFirstChosenPath) {
    auto window = std::make_shared<FakeWindow>();
    api.set_window(window);
    const auto target = (directory.path() / "cikti.pdf").string();
    // An array answer holds several chosen paths; only the first is used for the written file and
    // the returned file_path.
    window->save_answer = json::array({target, "/ikinci/yol.pdf"});
    // The suggested name gets the "imzali_" prefix unless it already starts with it. That check is
    // case-sensitive, so "Imzali_rapor.pdf" is prefixed again, and with no file_name the fixed
    // default name is used.
    for (const auto& [name, suggested] :
         std::vector<std::pair<Record, std::string>>{{"rapor.pdf", "imzali_rapor.pdf"},
                                                     {"imzali_rapor.pdf", "imzali_rapor.pdf"},
                                                     {"Imzali_rapor.pdf", "imzali_Imzali_rapor.pdf"},
                                                     {nullptr, "imzali_belge.pdf"}}) {
        Record request{{"pdf_b64", PDF_TEXT}, {"pin", "1"}};
        if (!name.is_null()) request["file_name"] = name;
        const Record result = api.sign_pdf(request, Record::object());
        EXPECT_EQ(window->suggested_names.back(), suggested);
        EXPECT_EQ(result["file_path"], target);
        EXPECT_EQ(result["file_name"], "cikti.pdf");
        EXPECT_EQ(result["message"], "Belge e-imza ile başarıyla imzalandı ve kaydedildi.");
    }
    // Every round wrote the same signed bytes to the same target, so one read checks them all.
    EXPECT_EQ(test::read_file(target), "signed:%PDF-1.4 x");
    EXPECT_EQ(window->seen_filters, PDF_DIALOG_FILTERS);

    // An empty array counts as a cancelled dialog: the result reports failure with no status
    // field, and nothing is written.
    window->save_answer = json::array();
    std::filesystem::remove(target);
    EXPECT_EQ(write_json(api.sign_pdf(Record{{"pdf_b64", PDF_TEXT}, {"pin", "1"}}, Record::object())),
              R"({"success": false, "message": "Kaydetme i\u015flemi iptal edildi."})");
    EXPECT_FALSE(std::filesystem::exists(target));
    // save_dialog false skips the dialog, so the plain signed message comes back without the saved
    // wording.
    EXPECT_EQ(
        api.sign_pdf(Record{{"pdf_b64", PDF_TEXT}, {"pin", "1"}, {"save_dialog", false}}, Record::object())["message"],
        "Belge e-imza ile başarıyla imzalandı.");
}

TEST_F(Service, FixedAnswersAndInspection) {
    // These answers are fixed: empty init data, an idle progress record, the same update answer
    // whatever the flag, and a disabled update path.
    EXPECT_EQ(write_json(api.get_init_data()), "{}");
    EXPECT_EQ(write_json(api.get_update_progress()),
              R"({"status": "idle", "percent": 0, "downloaded_mb": "0", "total_mb": "0"})");
    EXPECT_EQ(write_json(api.check_for_updates(true)), write_json(api.check_for_updates(false)));
    EXPECT_EQ(api.check_for_updates()["message"], "Uygulamanız güncel (v2.9.1).");
    EXPECT_EQ(
        write_json(api.perform_update("https://x")),
        R"({"status": "disabled", "message": "G\u00fcncelleme sistemi devre d\u0131\u015f\u0131 b\u0131rak\u0131lm\u0131\u015ft\u0131r."})");
    // With no modules the certificate list is only the demo entry, and detect_smart_cards answers
    // the same as list_certificates.
    EXPECT_EQ(api.get_certificates(), Record::array({pkcs11::PKCS11Manager::demo_entry()}));
    EXPECT_EQ(api.detect_smart_cards(), api.list_certificates());

    // inspect_pdf decodes the base64 and copies is_signed and sig_count next to the full
    // inspection record under signatures; input that is not valid base64 gives status error.
    EXPECT_EQ(
        write_json(api.inspect_pdf(encode_base64(test::simple_pdf()))),
        R"({"status": "success", "is_signed": false, "sig_count": 0, "signatures": {"is_signed": false, "sig_count": 0, "signers": []}})");
    EXPECT_EQ(api.inspect_pdf("QUJDç")["status"], "error");
    // No document was ever placed in the pending slot, so the initial PDF is null.
    EXPECT_EQ(api.get_initial_pdf(), Record(nullptr));
}

TEST_F(Service, FileDialogsWithoutAndWithAWindow) {
    // Without a window no dialog can open, so selection answers null and saving answers cancelled.
    EXPECT_EQ(api.select_pdf_file(), Record(nullptr));
    EXPECT_EQ(api.save_signed_file("a.pdf", PDF_TEXT)["status"], "cancelled");
    auto window = std::make_shared<FakeWindow>();
    api.set_window(window);
    const auto source = directory.path() / "kaynak.pdf";
    test::write_text(source, "%PDF-1.7 kaynak");
    window->open_answer = json::array({source.string()});
    // select_local_file reads the chosen file and returns its base64 under both b64 and
    // pdf_base64, together with the file name and the full path.
    EXPECT_EQ(write_json(api.select_local_file()), write_json(Record{{"b64", encode_base64("%PDF-1.7 kaynak")},
                                                                     {"pdf_base64", encode_base64("%PDF-1.7 kaynak")},
                                                                     {"file_name", "kaynak.pdf"},
                                                                     {"file_path", source.string()},
                                                                     {"status", "success"}}));
    // A chosen path that does not exist makes selection answer null again.
    window->open_answer = json::array({(directory.path() / "silindi.pdf").string()});
    EXPECT_EQ(api.select_pdf_file(), Record(nullptr));

    const auto target = directory.path() / "kayit.pdf";
    window->save_answer = target.string();
    // An empty name makes the dialog suggest the default name, and the data: URL prefix is
    // stripped before the bytes are written.
    EXPECT_EQ(write_json(api.save_signed_file("", "data:application/pdf;base64," + PDF_TEXT)),
              write_json(Record{{"status", "success"}, {"path", target.string()}}));
    EXPECT_EQ(window->suggested_names.back(), "imzali_belge.pdf");
    EXPECT_EQ(test::read_file(target), "%PDF-1.4 x");
    api.save_signed_file("adsiz.pdf", PDF_TEXT);
    EXPECT_EQ(window->suggested_names.back(), "adsiz.pdf");
    // Malformed base64 content gives status error.
    EXPECT_EQ(api.save_signed_file("a.pdf", "QUJ")["status"], "error");
}

TEST(DocumentLink, ReadsSchemeAndWebLinks) {
    struct Case {
        const char* link;
        const char* address;  // nullptr: none
        const char* file_name;
        const char* doc_id;
    };
    // doc_url wins over url and is percent-decoded, and an empty doc_url yields to pdf_url.
    // Without doc_name the name is "belge.pdf", and without doc_id the id is "1". A scheme link
    // with a host path becomes an https address. A full https address after the scheme keeps its
    // own query for doc_name, with + read as a space. A quoted plain https link loses its quotes.
    // file:, ftp: and relative values give no address, and a repeated key keeps its first value.
    const Case cases[] = {
        {"dorvek-signer://open?doc_url=https%3A%2F%2Fe.example%2Fa.pdf&url=https://x.example/b.pdf",
         "https://e.example/a.pdf", "belge.pdf", "1"},
        {"dorvek-signer://open?doc_url=&pdf_url=https://e.example/p.pdf&doc_id=7", "https://e.example/p.pdf",
         "belge.pdf", "7"},
        {"dorvek-signer://files.example/docs/a.pdf", "https://files.example/docs/a.pdf", "belge.pdf", "1"},
        {"dorvek-signer://https://e.example/a.pdf?doc_name=Rapor+1.pdf&filename=b.pdf", "https://e.example/a.pdf",
         "Rapor 1.pdf", "1"},
        {"dorvek-signer://?doc_name=a.pdf", nullptr, "a.pdf", "1"},
        {"dorvek-signer://open?doc_url=file:///etc/passwd", nullptr, "belge.pdf", "1"},
        {"'https://e.example/q.pdf?x=1'", "https://e.example/q.pdf?x=1", "belge.pdf", "1"},
        {"ftp://e.example/a.pdf", nullptr, "belge.pdf", "1"},
        {"dorvek-signer://open?url=a&url=b&name=n.pdf&name=m.pdf", nullptr, "n.pdf", "1"},
    };
    for (const Case& c : cases) {
        const DocumentLink target = parse_document_link(c.link);
        EXPECT_EQ(target.address.value_or("<none>"), c.address != nullptr ? c.address : "<none>") << c.link;
        EXPECT_EQ(target.file_name, c.file_name) << c.link;
        EXPECT_EQ(target.doc_id, c.doc_id) << c.link;
    }
    // redacted_link replaces only the value of a cookie key and leaves every other part of the
    // link as written.
    EXPECT_EQ(redacted_link("dorvek-signer://o?doc_url=u&cookie=SECRET&doc_id=2"),
              "dorvek-signer://o?doc_url=u&cookie=***&doc_id=2");
    // A key that only decodes to "cookie" is what the parser reads, so it is masked too.
    EXPECT_EQ(redacted_link("dorvek-signer://o?%63ookie=SECRET&Cookie=B&doc_cookie=c#cookie=f"),
              "dorvek-signer://o?%63ookie=***&Cookie=***&doc_cookie=c#cookie=f");
    // The parser itself returns the cookie value unmasked.
    EXPECT_EQ(parse_document_link("dorvek-signer://o?%63ookie=SECRET").cookie, "SECRET");
}

TEST(DocumentIntake, StoresTheDownloadPushesItAndKeepsTheOldDocumentOnFailure) {
    test::TempDir directory;
    setup_logging(directory.path());
    PendingDocumentSlot pending;
    // The slot starts with an older record so the test can see it survive a failed load.
    pending.replace(Record{{"b64", "ESKI"}});
    std::vector<std::pair<std::string, std::string>> pushed;
    const auto push = [&](const std::string& text, const std::string& name) { pushed.emplace_back(text, name); };
    std::optional<std::string> seen_cookie;
    // The download lambda records the cookie it receives and throws for any address ending in
    // 404.pdf.
    const auto download = [&](const std::string& address, const std::optional<std::string>& cookie) -> std::string {
        seen_cookie = cookie;
        if (address.ends_with("404.pdf")) throw std::runtime_error("İndirme başarısız: sunucu HTTP 404 yanıtı verdi.");
        return "%PDF-1.4 indirildi";
    };

    // A failed download returns nothing, leaves the old record in place and pushes nothing, since
    // only one push is seen after the later success.
    EXPECT_FALSE(load_url_to_api("dorvek-signer://e.example/404.pdf", pending, push, download));
    EXPECT_EQ(write_json(*pending.current()), R"({"b64": "ESKI"})");
    EXPECT_FALSE(load_url_to_api(std::nullopt, pending, push, download));

    // A successful load returns the downloaded bytes with the doc id, and the cookie reaches
    // download percent-decoded: oturum%3D1 becomes oturum=1.
    const auto loaded =
        load_url_to_api("dorvek-signer://o?doc_url=https://e.example/a.pdf&doc_id=5&doc_name=a.pdf&cookie=oturum%3D1",
                        pending, push, download);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->first, "%PDF-1.4 indirildi");
    EXPECT_EQ(loaded->second, "5");
    EXPECT_EQ(seen_cookie, "oturum=1");
    const std::string text = encode_base64("%PDF-1.4 indirildi");
    // The new record holds the base64 under both b64 and pdf_base64 and the name under both
    // filename and file_name, beside url and doc_id.
    EXPECT_EQ(write_json(*pending.current()),
              R"({"b64": ")" + text + R"(", "pdf_base64": ")" + text +
                  R"(", "url": "https://e.example/a.pdf", "doc_id": "5", "filename": "a.pdf", "file_name": "a.pdf"})");
    ASSERT_EQ(pushed.size(), 1u);
    // The log keeps the download error and the download line but shows the cookie only as ***, and
    // its value never appears.
    const std::string log = test::read_file(directory.path() / LOG_FILE_NAME);
    EXPECT_NE(log.find("[ERROR] desktop_app: URL yükleme hatası: İndirme başarısız: sunucu HTTP 404 yanıtı verdi."),
              std::string::npos);
    EXPECT_NE(log.find("cookie=***"), std::string::npos);
    EXPECT_EQ(log.find("oturum"), std::string::npos);
    EXPECT_NE(log.find("PDF İndiriliyor: https://e.example/a.pdf (Dosya: a.pdf, Doküman ID: 5)"), std::string::npos);
}

TEST(DocumentIntake, DownloadsFromARealServerWithTheLinksCookie) {
    test::TempDir directory;
    setup_logging(directory.path());
    std::vector<BridgeRequest> seen;
    // Port 0 lets the system choose a free port, which server.port() reads back; the handler
    // records each request and answers 404, a 302 to /belge.pdf, or a PDF body.
    ReusableTCPServer server("127.0.0.1", 0, [&](const BridgeRequest& request) {
        seen.push_back(request);
        if (request.target == "/yok.pdf") return RoutedAnswer{BridgeAnswer{404, {}, "yok"}, {}};
        if (request.target == "/tasindi") return RoutedAnswer{BridgeAnswer{302, {{"Location", "/belge.pdf"}}, ""}, {}};
        return RoutedAnswer{BridgeAnswer{200, {{"Content-Type", "application/pdf"}}, "%PDF-1.7 sunucudan"}, {}};
    });
    // serve_forever blocks, so it runs on its own thread until stop is called.
    std::thread serving([&] { server.serve_forever(); });
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    PendingDocumentSlot pending;
    pending.replace(Record{{"b64", "ESKI"}});
    int pushes = 0;
    const auto push = [&](const std::string&, const std::string&) { ++pushes; };

    EXPECT_FALSE(load_url_to_api("dorvek-signer://o?doc_url=http://" + host + "/yok.pdf", pending, push));
    EXPECT_EQ(write_json(*pending.current()), R"({"b64": "ESKI"})");
    const auto loaded = load_url_to_api(
        "dorvek-signer://o?doc_url=http://" + host + "/tasindi&doc_name=rapor.pdf&cookie=oturum%3Dabc", pending, push);
    // The server is stopped and its thread joined before any ASSERT can return early, and so the
    // server thread no longer writes to seen when it is read below.
    server.stop();
    serving.join();

    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->first, "%PDF-1.7 sunucudan");
    EXPECT_EQ((*pending.current())["b64"], encode_base64("%PDF-1.7 sunucudan"));
    EXPECT_EQ((*pending.current())["file_name"], "rapor.pdf");
    EXPECT_EQ(pushes, 1);
    // The three requests are the 404, the 302 and the redirected fetch; the first failed load left
    // pending unchanged.
    ASSERT_EQ(seen.size(), 3u);  // the 404, the redirect and its target
    auto header = [](const BridgeRequest& request, const std::string& name) {
        for (const auto& [key, value] : request.headers) {
            if (key == name) return value;
        }
        return std::string("<none>");
    };
    EXPECT_EQ(header(seen[1], "User-Agent"), "Dorvek-EImza-Agent/2.8");
    EXPECT_EQ(header(seen[1], "Cookie"), "oturum=abc");
    EXPECT_EQ(seen[2].target, "/belge.pdf");
    EXPECT_EQ(header(seen[2], "Cookie"), "oturum=abc");  // same host: the session goes along
}

TEST(DocumentIntake, PushStatementKeepsEveryCharacterInsideItsLiteral) {
    // The quote, backslash, newline, U+2028 and ç all end up escaped inside the JavaScript string
    // literal, so a file name cannot close the literal or the statement early; U+2028 matters
    // because JavaScript can read it as a line break.
    EXPECT_EQ(push_statement("QUJD", "a\"b\\c\n\u2028ç.pdf"),
              R"(loadPdfFromHost("QUJD", "a\"b\\c\n\u2028\u00e7.pdf");)");
}

}  // namespace
}  // namespace dorvek
