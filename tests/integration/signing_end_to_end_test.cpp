/*
 * Runs the agent end to end over real HTTP on port 9095. Requests go as JSON to /sign and
 * /certificates, and each signed document is written to disk, checked with pdfsig, and judged by
 * counting lines in its report. One fixture links SoftHSM2 into a directory the agent scans for
 * drivers and seeds a token with a key and a matching certificate. A second uses a shared agent
 * with no card, so a built-in identity signs. A third links a fault-injecting module and starts a
 * fresh agent for each fault, passing the fault through the environment. In each fixture the link
 * and token exist before the agent process starts, so the agent's scan can find them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "bridge/reusable_tcp_server.h"
#include "common/base64.h"
#include "common/json_writer.h"
#include "support/agent_process.h"
#include "support/pdf_builder.h"
#include "support/raw_http.h"
#include "support/shared_agent.h"
#include "support/softhsm.h"
#include "support/tools.h"

namespace dorvek {
namespace {

using namespace std::chrono_literals;
using test::AgentProcess;

// The helpers in this file use this fixed port, and AgentProcess::wait_until_serving also polls
// 9095, so only one agent can serve during these tests.
constexpr std::uint16_t PORT = 9095;

/// A page's signing request over real HTTP; answers the JSON result (or null on no answer).
nlohmann::json post_sign(const Record& request) {
    // Any status other than 200 gives null, so callers can tell "no answer" apart from an error
    // result; a 200 whose body is not JSON makes parse throw and fails the test.
    const std::string answer = test::http_post_raw(PORT, "/sign", write_json(request));
    if (test::status_of(answer) != 200) return nullptr;
    return nlohmann::json::parse(test::body_of(answer));
}

// Decodes the base64 answer back to document bytes and always writes them to the same file name,
// so a second call in one directory overwrites the first; only pdfsig's printed output is
// returned.
std::string pdfsig_of(const std::string& signed_b64, const std::filesystem::path& directory) {
    const auto path = directory / "signed.pdf";
    test::write_text(path, decode_document_text(signed_b64));
    return test::run_tool("pdfsig " + test::shell_quoted(path.string())).output;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // The search resumes one character past each match, so overlapping matches count: "aa" in
    // "aaa" gives 2. An empty `what` matches at every position, giving text.size() + 1.
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++count;
    return count;
}

/// A SoftHSM2 token reached through the agent's own driver scan: a link to the module,
/// under a name the scan accepts, in one of the scanned directories.
class CardThroughTheAgent : public ::testing::Test {
protected:
    void SetUp() override {
        // Without write access the link cannot be placed where the agent looks, so the test is
        // skipped rather than failed.
        if (::access(SCANNED_DIRECTORY, W_OK) != 0) {
            GTEST_SKIP() << SCANNED_DIRECTORY
                         << " is not writable here; the agent's scan cannot be pointed at SoftHSM2";
        }
        // Removes a link left behind by a run that died before TearDown, because create_symlink
        // fails when the path already exists.
        std::filesystem::remove(LINK);
        std::filesystem::create_symlink(test::SOFTHSM_MODULE, LINK);
        // Kept so the test can compare it with the slot_id the agent reports.
        slot_ = hsm_.init_token("E2E");
        // The key and certificate share the id "21", which the listing must report as cert_id_hex.
        hsm_.import_key("E2E", key_.get(), "21");
        hsm_.import_certificate("E2E", test::make_certificate(key_.get(), {{"CN", "AYŞE KAYA"}}), "21", "");
        agent_.emplace(std::vector<std::string>{"-b"});  // inherits SOFTHSM2_CONF
        // An ASSERT in SetUp stops the test here if /status does not answer 200 within the default
        // 10 s.
        ASSERT_TRUE(agent_->wait_until_serving());
    }
    void TearDown() override {
        // The agent is killed and reaped before its driver link is removed.
        agent_.reset();
        std::error_code ignored;
        std::filesystem::remove(LINK, ignored);
    }

    static constexpr const char* SCANNED_DIRECTORY = "/usr/local/lib";
    static constexpr const char* LINK = "/usr/local/lib/libsofthsm2-pkcs11-dorvek-test.so";
    test::SoftHsm hsm_;
    EvpPkeyPtr key_ = test::make_rsa_key();
    unsigned long slot_ = 0;
    std::optional<AgentProcess> agent_;
    // Receives the signed.pdf that pdfsig checks.
    test::TempDir directory_;
};

TEST_F(CardThroughTheAgent, ListsTheTokenAndSignsThreeStampsOnTheCard) {
    // The listing may hold other tokens present on the machine; the loop keeps the entry whose
    // lib_path is this test's link, and if several match, the last one wins.
    const auto listed = nlohmann::json::parse(test::body_of(test::http_get_raw(PORT, "/certificates")));
    nlohmann::json entry;
    for (const auto& candidate : listed["certificates"]) {
        if (candidate["lib_path"] == LINK) entry = candidate;
    }
    ASSERT_FALSE(entry.is_null()) << listed.dump();
    EXPECT_EQ(entry["label"], "AYŞE KAYA");
    EXPECT_EQ(entry["slot_id"], slot_);
    EXPECT_EQ(entry["cert_id_hex"], "21");

    // The slot and library path are copied from the listing, so signing uses exactly what the
    // agent reported. With one stamp per page of a three-page document, three separate signatures
    // are expected.
    const Record request{{"pdf_b64", encode_base64(test::simple_pdf(3))},
                         {"pin", "1234"},
                         {"slot_id", entry["slot_id"]},
                         {"lib_path", entry["lib_path"]},
                         {"stamps", Record::array({Record{{"page", 1}}, Record{{"page", 2}}, Record{{"page", 3}}})}};
    const auto result = post_sign(request);
    ASSERT_EQ(result["status"], "success") << result.dump();
    const std::string report = pdfsig_of(result["signed_b64"], directory_.path());
    // Each stamp produces its own signature in pdfsig's report, hence three valid signatures and
    // three matching common names.
    EXPECT_EQ(count_of(report, "Signature is Valid."), 3u) << report;
    EXPECT_EQ(count_of(report, "Common Name: AYŞE KAYA"), 3u) << report;

    // The copy differs only in its PIN, so any change in the answer comes from the login.
    Record wrong = request;
    wrong["pin"] = "9999";
    const auto refused = post_sign(wrong);
    EXPECT_EQ(refused["status"], "error");
    EXPECT_TRUE(refused["message"].get<std::string>().starts_with("PIN hatalı (CKR_PIN_INCORRECT).")) << refused.dump();
    // The rejected PIN must not appear anywhere in the agent's log.
    EXPECT_EQ(agent_->log_text().find("9999"), std::string::npos);
    EXPECT_EQ(count_of(agent_->log_text(), "PKCS11 İmzalama Hatası: PIN hatalı"), 1u);  // one attempt, no fallback
}

/// The agent with no card: the Demo identity signs.
class AgentWithoutCard : public test::SharedAgent {
protected:
    // Holds signed.pdf for pdfsig_of.
    test::TempDir directory_;
};

TEST_F(AgentWithoutCard, SignsWithTheDemoIdentityAndAnswersMissingParameters) {
    // The request has no slot or library path, so no card is named; this answer is checked through
    // a boolean success field rather than status.
    const auto result = post_sign(Record{{"pdf_b64", encode_base64(test::simple_pdf())}, {"pin", "0000"}});
    ASSERT_EQ(result["success"], true) << result.dump();
    const std::string report = pdfsig_of(result["signed_b64"], directory_.path());
    EXPECT_EQ(count_of(report, "Signature is Valid."), 1u) << report;
    EXPECT_NE(report.find("Örnek İmzacı"), std::string::npos);
    // The request has no PIN. Because post_sign returns null on any non-200 status, this check
    // also requires that the error is answered with status 200.
    EXPECT_EQ(post_sign(Record{{"pdf_b64", encode_base64(test::simple_pdf())}})["error"],
              "Eksik parametre (PDF verisi veya PIN şifresi eksik).");
}

TEST_F(AgentWithoutCard, DownloadsPdfUrlOnlyOverHttpAndOnlyWhenNoDocumentIsGiven) {
    const std::string document = test::simple_pdf();
    int downloads = 0;
    // Port 0 lets the system choose a free port, which is read back through server.port(). Every
    // request is counted; /to-file answers with a redirect to a file URL.
    ReusableTCPServer server("127.0.0.1", 0, [&](const BridgeRequest& request) {
        ++downloads;
        if (request.target == "/to-file")
            return RoutedAnswer{BridgeAnswer{302, {{"Location", "file:///etc/passwd"}}, ""}, {}};
        return RoutedAnswer{BridgeAnswer{200, {{"Content-Type", "application/pdf"}}, document}, {}};
    });
    // serve_forever blocks, so it runs on its own thread until stop() below.
    std::thread serving([&] { server.serve_forever(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

    const auto downloaded = post_sign(Record{{"pdf_url", base + "/a.pdf"}, {"pin", "1"}});
    EXPECT_EQ(downloaded["status"], "success");
    // Signing must leave the downloaded bytes unchanged as a prefix of the signed output.
    EXPECT_EQ(decode_document_text(downloaded["signed_b64"].get<std::string>()).substr(0, document.size()), document);
    EXPECT_EQ(downloads, 1);
    // The request carries both a URL and a document; the unchanged counter shows that no download
    // happened.
    post_sign(Record{{"pdf_url", base + "/a.pdf"}, {"pdf_b64", encode_base64(document)}, {"pin", "1"}});
    EXPECT_EQ(downloads, 1);  // the document in the request wins

    // Both a direct file URL and an HTTP redirect to one must be refused with 500. The raw post is
    // used because post_sign hides the status.
    for (const std::string& link : {std::string("file:///etc/passwd"), base + "/to-file"}) {
        const std::string answer =
            test::http_post_raw(PORT, "/sign", write_json(Record{{"pdf_url", link}, {"pin", "1"}}));
        EXPECT_EQ(test::status_of(answer), 500u) << link;
    }
    // stop() must come before join(), or the join would wait on serve_forever forever.
    server.stop();
    serving.join();
}

}  // namespace
}  // namespace dorvek

namespace dorvek {
namespace {

/// A module that fails one function, reached through the agent's own driver scan.
class FaultThroughTheAgent : public ::testing::Test {
protected:
    // No agent is started here; each fault needs its own agent, because the module reads its fault
    // from the environment when it is loaded.
    void SetUp() override {
        if (::access("/usr/local/lib", W_OK) != 0) GTEST_SKIP() << "/usr/local/lib is not writable here";
        std::filesystem::remove(LINK);
        std::filesystem::create_symlink(FAULT_MODULE, LINK);
        // The key and certificate share id "31", which the sign request names directly.
        slot_ = hsm_.init_token("HATA");
        hsm_.import_key("HATA", key_.get(), "31");
        hsm_.import_certificate("HATA", test::make_certificate(key_.get(), {{"CN", "HATA TESTI"}}), "31", "");
    }
    void TearDown() override {
        // Clears the fault so agents started later by other tests in this process do not inherit
        // it.
        unsetenv("DORVEK_TEST_PKCS11_FAULT");
        std::error_code ignored;
        std::filesystem::remove(LINK, ignored);
    }

    static constexpr const char* LINK = "/usr/local/lib/libfault-pkcs11-dorvek-test.so";
    test::SoftHsm hsm_;
    EvpPkeyPtr key_ = test::make_rsa_key();
    unsigned long slot_ = 0;
};

TEST_F(FaultThroughTheAgent, EachFaultGetsItsAnswerAndTheBridgeGoesOnServing) {
    // Each entry is "function:mode", which the module parses when it loads.
    const char* faults[] = {"C_Initialize:error", "C_GetSlotList:garbage", "C_OpenSession:error",
                            "C_FindObjects:garbage", "C_GetAttributeValue:garbage", "C_Login:error", "C_Sign:error",
                            "C_Sign:garbage", "C_Sign:slow",
                            // A crash ends the helper process that ran the call, not the agent.
                            "C_Initialize:crash", "C_FindObjects:crash", "C_Sign:crash"};
    const std::string document = test::simple_pdf();
    for (const char* fault : faults) {
        // Set before spawning, because AgentProcess hands this process's environ to posix_spawn.
        setenv("DORVEK_TEST_PKCS11_FAULT", fault, 1);
        // A new agent per fault; it is killed and reaped at the end of each iteration so the next
        // one can serve on 9095.
        AgentProcess agent({"-b"});
        ASSERT_TRUE(agent.wait_until_serving()) << fault;
        const std::string listing = test::http_get_raw(PORT, "/certificates");
        EXPECT_EQ(test::status_of(listing), 200u) << fault << "\n" << agent.log_text();
        // Used only for the printed count; under some faults the list can be empty.
        const auto entries = nlohmann::json::parse(test::body_of(listing))["certificates"];
        // The slot, link and certificate id are given directly rather than taken from the listing,
        // which a fault may have emptied.
        const auto result = post_sign(Record{{"pdf_b64", encode_base64(document)},
                                             {"pin", "1234"},
                                             {"slot_id", slot_},
                                             {"lib_path", LINK},
                                             {"cert_id_hex", "31"}});
        // Null would mean a non-200 answer; every fault must still yield a parsed result.
        ASSERT_FALSE(result.is_null()) << fault;
        // The agent must still answer /status and its process must still be alive after the fault.
        EXPECT_EQ(test::status_of(test::http_get_raw(PORT, "/status")), 200u) << fault;
        EXPECT_TRUE(agent.running()) << fault;
        // Only a slow module signs; every fault is a failure result, never a success.
        EXPECT_EQ(result["status"], std::string(fault) == "C_Sign:slow" ? "success" : "error")
            << fault << result.dump();
        // Prints one summary line per fault, with the message cut to 110 characters; the temporary
        // string from substr lives until printf returns, so c_str stays valid.
        std::printf("%-28s certificates: %zu  sign: %s\n", fault, entries.size(),
                    result.value("status", "?") == "success"
                        ? "success"
                        : result.value("message", std::string("?")).substr(0, 110).c_str());
    }
}

}  // namespace
}  // namespace dorvek
