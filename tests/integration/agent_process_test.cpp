/*
 * Runs the agent as a separate process on port 9095 and checks its behaviour at the byte level.
 * The tests cover the exact status, preflight, 404 and 501 answers, ASCII-only JSON bodies, and
 * the refusal of foreign origins and hosts. They also check the log line format and what happens
 * when a second agent starts, when /stop is asked and when the port is taken. The RunningAgent
 * tests share one agent, so each must leave it running. The AgentLifecycle tests start their own
 * agent with -b on the same port.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "support/agent_process.h"
#include "support/raw_http.h"
#include "support/shared_agent.h"

namespace dorvek {
namespace {

using namespace std::chrono_literals;
using test::AgentProcess;

constexpr std::uint16_t PORT = 9095;

using RunningAgent = test::SharedAgent;

// Matches the Date header in HTTP format; only its shape is checked, because the time changes.
const std::regex DATE_LINE(R"(Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT)");

// Replaces each Date header with "Date: *" so whole answers can be compared byte for byte.
std::string without_date(const std::string& answer) {
    return std::regex_replace(answer, DATE_LINE, "Date: *");
}

TEST_F(RunningAgent, StatusAnswerIsExactlyTheseBytes) {
    const std::string expected =
        "HTTP/1.0 200 OK\r\nServer: DorvekBridge/2.9.1\r\nDate: *\r\n"
        "Content-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n"
        "Access-Control-Allow-Private-Network: true\r\n\r\n"
        R"({"status": "running", "agent": "Dorvek E-Imza Agent", "version": "2.9.1"})";
    EXPECT_EQ(without_date(test::http_get_raw(PORT, "/status")), expected);
    // The bare path / gets the same answer as /status.
    EXPECT_EQ(without_date(test::http_get_raw(PORT, "/")), expected);
    // Keep-alive asked for or not, the connection closes after the answer.
    EXPECT_EQ(without_date(test::raw_exchange(PORT, "GET /status HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", 3s)),
              expected);
}

TEST_F(RunningAgent, PreflightNotFoundAndNotImplementedAnswers) {
    // OPTIONS to any path, even an unknown one, gets the preflight answer with its CORS headers
    // and no body.
    EXPECT_EQ(without_date(test::raw_exchange(PORT, "OPTIONS /no/such/route HTTP/1.1\r\n\r\n")),
              "HTTP/1.0 200 OK\r\nServer: DorvekBridge/2.9.1\r\nDate: *\r\n"
              "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
              "Access-Control-Allow-Headers: Content-Type, Authorization\r\n"
              "Access-Control-Allow-Private-Network: true\r\n\r\n");
    // Only the exact path matches: a query string or different case gives a 404 HTML page without
    // CORS headers.
    for (const char* target : {"/status?x=1", "/STATUS", "/stop?now=1"}) {
        const std::string answer = test::http_get_raw(PORT, target);
        EXPECT_EQ(test::status_of(answer), 404u) << target;
        EXPECT_EQ(answer.find("Access-Control"), std::string::npos) << target;
        EXPECT_NE(answer.find("Content-Type: text/html"), std::string::npos) << target;
    }
    // HEAD is not served, even for a known path.
    EXPECT_EQ(test::status_of(test::raw_exchange(PORT, "HEAD /status HTTP/1.1\r\n\r\n")), 501u);
    EXPECT_TRUE(agent_->running());
}

TEST_F(RunningAgent, LoadPdfTakesTheDocumentAndLogsItsName) {
    // The b64 value may carry a data-URL prefix and a trailing blank and still succeed; doc_name
    // is the name that goes into the log.
    const std::string answer = test::http_post_raw(
        PORT, "/load_pdf", R"({"b64": "data:application/pdf;base64,JVBERi0x ", "doc_name": "a.pdf"})");
    EXPECT_EQ(test::status_of(answer), 200u);
    EXPECT_EQ(test::body_of(answer),
              R"({"status": "success", "message": "PDF uygulamaya ba\u015far\u0131yla aktar\u0131ld\u0131."})");
    EXPECT_TRUE(agent_->wait_for_log("[INFO] desktop_app: Siteden /load_pdf ile yeni belge alindi: a.pdf"));

    // An empty pdf_b64 falls back to b64 and a trailing slash still matches. With no name given,
    // the logged name is belge.pdf.
    EXPECT_EQ(test::status_of(test::http_post_raw(PORT, "/load_pdf/", R"({"pdf_b64": "", "b64": "QUJD"})")), 200u);
    EXPECT_TRUE(agent_->wait_for_log("yeni belge alindi: belge.pdf"));
    // An empty document on /pdf is refused with 400.
    EXPECT_EQ(test::status_of(test::http_post_raw(PORT, "/pdf", R"({"b64": ""})")), 400u);
}

TEST_F(RunningAgent, EveryJsonBodyIsAscii) {
    for (const std::string& answer :
         {test::http_get_raw(PORT, "/version.json"), test::http_get_raw(PORT, "/certs"),
          test::http_post_raw(PORT, "/sign", R"({"pdf_b64": "QUJD", "pin": "0000"})"),
          test::http_post_raw(PORT, "/load_pdf", R"({"b64": "QUJD", "file_name": "şçğ.pdf"})")}) {
        EXPECT_EQ(test::status_of(answer), 200u) << answer;
        const std::string body = test::body_of(answer);
        EXPECT_TRUE(std::ranges::all_of(body, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) << body;
    }
    // The exact body of /version, escapes included.
    EXPECT_EQ(
        test::body_of(test::http_get_raw(PORT, "/version")),
        R"({"version": "2.9.1", "release_notes": "Sertifika tespiti, otomatik g\u00fcncelleme deste\u011fi ve )"
        R"(dosya se\u00e7ici performans geli\u015ftirmeleri.", "download_url": "/static/downloads/Dorvek-E-Imza-Araci-Mac-Kurulum.pkg"})");
}

TEST_F(RunningAgent, PostWithoutContentLengthAnswersABare500AndLogsTheError) {
    // A POST with no Content-Length gets a 500 with no headers beyond Server and Date and no body.
    const std::string answer = test::raw_exchange(PORT, "POST /load_pdf HTTP/1.1\r\nHost: 127.0.0.1:9095\r\n\r\n");
    EXPECT_EQ(without_date(answer),
              "HTTP/1.0 500 Internal Server Error\r\nServer: DorvekBridge/2.9.1\r\nDate: *\r\n\r\n");
    EXPECT_TRUE(agent_->wait_for_log("[ERROR] desktop_app: HTTP Bridge load_pdf Hatası: "));
}

TEST_F(RunningAgent, ForeignPagesAndForeignHostsAreRefusedAndNothingHappens) {
    // A cross-site no-cors request, as an image tag on another page would send, is refused with
    // 403 and no CORS headers.
    const std::string stop_by_image = test::http_get_raw(
        PORT, "/stop",
        "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\nReferer: https://evil.example/page.html\r\n");
    EXPECT_EQ(test::status_of(stop_by_image), 403u);
    EXPECT_EQ(stop_by_image.find("Access-Control"), std::string::npos);
    // A request naming a foreign Host is refused even though it has no Origin header.
    EXPECT_EQ(test::status_of(test::raw_exchange(PORT, "GET /shutdown HTTP/1.1\r\nHost: rebound.example:9095\r\n\r\n")),
              403u);
    EXPECT_EQ(test::status_of(test::http_post_raw(PORT, "/load_pdf", R"({"b64": "QUJD", "file_name": "kotu.pdf"})",
                                                  "Origin: https://evil.example\r\n")),
              403u);
    // A preflight from a foreign origin still gets 200 but no CORS headers, so a browser would not
    // send the real request.
    const std::string preflight =
        test::raw_exchange(PORT, "OPTIONS /sign HTTP/1.1\r\nOrigin: https://evil.example\r\n\r\n");
    EXPECT_EQ(test::status_of(preflight), 200u);
    EXPECT_EQ(preflight.find("Access-Control"), std::string::npos);

    // The pause gives any action a refused request might have started time to show before the
    // checks.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(agent_->running());
    // The refused upload's file name never reaches the log.
    EXPECT_EQ(agent_->log_text().find("kotu.pdf"), std::string::npos);
    // The allowed origin is served, and /status answers any origin.
    EXPECT_EQ(test::status_of(test::http_get_raw(PORT, "/certificates", "Origin: https://www.dorvek.com.tr\r\n")),
              200u);
    EXPECT_EQ(test::status_of(test::http_get_raw(PORT, "/status", "Origin: https://evil.example\r\n")), 200u);
}

TEST_F(RunningAgent, ASecondAgentInBackgroundEndsAtOnceWithStatus0) {
    AgentProcess second({"-b"});
    // With an agent already answering on the port, a second one started with -b exits at once with
    // status 0.
    EXPECT_EQ(second.wait_for_exit(5s), 0);
    EXPECT_NE(second.log_text().find(
                  "[INFO] desktop_app: Dorvek macOS E-İmza Arka Plan Servisi (127.0.0.1:9095) zaten aktif çalışıyor."),
              std::string::npos);
    EXPECT_NE(second.stdout_text().find("zaten aktif"), std::string::npos);
    // The second agent never logs the starting message.
    EXPECT_EQ(second.log_text().find("başlatılıyor"), std::string::npos);
    EXPECT_TRUE(agent_->running());
}

TEST_F(RunningAgent, LogFileLinesFollowTheFormat) {
    // A timestamp with milliseconds after a comma, the level in brackets, then one of three logger
    // names.
    const std::regex head(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[(INFO|WARNING|ERROR|CRITICAL)\] (desktop_app|mac_pades_signer|pkcs11_handler): .+)");
    const std::string log = agent_->log_text();
    std::istringstream lines(log);
    std::vector<std::string> first_lines(3);
    for (auto& line : first_lines) std::getline(lines, line);
    for (const auto& line : first_lines) EXPECT_TRUE(std::regex_match(line, head)) << line;
    // The first line comes from load_signing_platform and is logged before the service's starting
    // message.
    EXPECT_TRUE(first_lines[0].ends_with("[INFO] mac_pades_signer: PAdES imza kütüphanesi başarıyla yüklendi."));
    EXPECT_TRUE(
        first_lines[1].ends_with("[INFO] desktop_app: Dorvek macOS E-İmza Arka Plan Servisi (v2.9.4) başlatılıyor..."));
    // The trailing newline in the pattern shows the listening message is a complete line.
    EXPECT_NE(
        log.find("[INFO] desktop_app: macOS E-İmza Arka Plan Servisi (127.0.0.1:9095) aktif. İstekler dinleniyor...\n"),
        std::string::npos);
    // The echo on standard output carries the same lines.
    EXPECT_NE(agent_->stdout_text().find("İstekler dinleniyor..."), std::string::npos);
}

TEST(AgentLifecycle, StopAnswersInFullThenEndsTheProcessWithStatus0) {
    AgentProcess agent({"-b"});
    ASSERT_TRUE(agent.wait_until_serving());
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(test::body_of(test::http_get_raw(PORT, "/stop")), R"({"status": "stopped"})");
    EXPECT_EQ(agent.wait_for_exit(5s), 0);
    // The process ends no sooner than 250 ms after /stop was asked, and only after the answer has
    // been read in full.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 250ms);
    // After exit, nothing accepts connections on the port.
    EXPECT_FALSE(test::port_accepts(PORT));
}

TEST(AgentLifecycle, APortHeldByAnotherProgramGivesTheBindErrorAndTheAgentRunsOn) {
    // Holds 9095 without answering: the probe times out and the agent starts.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;  // connections of the earlier agents may still be closing
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding before the agent starts makes the agent's own bind fail.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 16), 0);

    AgentProcess agent({"-b"});
    EXPECT_TRUE(agent.wait_for_log("[ERROR] desktop_app: macOS HTTP Bridge Port 9095 hatası: ", 8s))
        << agent.log_text();
    // A moment after logging the bind error, the agent must still be running.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(agent.running());
    ::close(holder);
}

}  // namespace
}  // namespace dorvek
