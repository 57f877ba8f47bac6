/*
 * Tests the local HTTP bridge at three levels. The BridgeRoutes fixture builds a
 * LocalHTTPBridgeHandler over a BridgeContext whose service, pending-document slot, download
 * function and stop hook all record what they receive. Tests then hand it BridgeRequest values and
 * check the status, headers and body of each RoutedAnswer, plus what reached the service, the slot
 * or the stop counter. Separate tests cover format_answer's wire text and RequestReader's
 * incremental parsing and failure statuses. The ServerOnLoopback fixture runs a real
 * ReusableTCPServer on a background thread, so timeouts, size limits and one-connection-at-a-time
 * serving are checked over actual sockets.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/access_policy.h"
#include "bridge/http_wire.h"
#include "bridge/local_http_bridge_handler.h"
#include "bridge/request_reader.h"
#include "bridge/reusable_tcp_server.h"
#include "common/http_client.h"
#include "support/raw_http.h"

namespace dorvek {
namespace {

/// A stand-in service object that records what the bridge hands it.
class RecordingService final : public BridgeServiceApi {
public:
    // Returns a fixed one-entry certificate list, so the certificate routes can be compared
    // against an exact JSON body.
    Record list_certificates() override { return Record{{"certificates", Record::array({Record{{"label", "Kart"}}})}}; }
    // Keeps every request it receives and always answers with an error record, so tests see both
    // what the handler forwarded and how it relays a service-side failure.
    Record sign_pdf(Record request) override {
        signing_requests.push_back(request);
        return Record{{"status", "error"}, {"message", "PIN hatalı"}};
    }
    // Goes through sign_pdf, so requests arriving by either entry point land in signing_requests.
    std::string sign_pdf_answer(Record request) override { return write_json(sign_pdf(std::move(request))); }
    // Controlled by the window field: while it is false the load routes are expected to store the
    // document without pushing it anywhere.
    bool has_window() const override { return window; }
    // Records the push before throwing, so a failing push still shows up in pushed and the test
    // can check what was attempted.
    void push_pdf_to_page(const std::string& text, const Record& name) override {
        pushed.emplace_back(text, name);
        if (push_fails) throw std::runtime_error("sayfa yok");
    }

    // Toggled by tests to attach or detach a page.
    bool window = false;
    // When set, every later push throws after being recorded.
    bool push_fails = false;
    std::vector<Record> signing_requests;
    std::vector<std::pair<std::string, Record>> pushed;
};

// Builds a request with empty body and headers unless given; the header list keeps order and
// duplicates as passed.
BridgeRequest request(std::string method, std::string target, std::string body = {},
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
    BridgeRequest r;
    r.method = std::move(method);
    r.target = std::move(target);
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

class BridgeRoutes : public ::testing::Test {
protected:
    BridgeRoutes() {
        // Reads with_service on every call rather than once, so a test can flip it mid-test and
        // the next request sees no service.
        context_.service = [this] { return with_service ? service : nullptr; };
        context_.pending_document = &pending;
        // Records every URL; a URL with the file: scheme throws HttpClientError, any other returns
        // the same fixed bytes, so tests can tell a download failure from a success.
        context_.download_document = [this](const std::string& url) {
            downloads.push_back(url);
            if (url.starts_with("file:")) throw HttpClientError("İndirme başarısız");
            return std::string("%PDF-1.4 downloaded");
        };
        // Counts stop requests instead of stopping anything, so the test can check when the stop
        // runs.
        context_.request_stop = [this] { ++stops; };
        // The allowed site origin and port 9095; the Host header cases below expect 9095 to pass
        // and 9096 to be refused.
        context_.access = BridgeAccessPolicy("https://www.dorvek.com.tr", 9095);
    }

    // The answer comes with an optional after_sent action that the server would run once the
    // answer has been written.
    RoutedAnswer handle(BridgeRequest r) { return handler_.handle(r); }

    std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>();
    bool with_service = true;
    PendingDocumentSlot pending;
    std::vector<std::string> downloads;
    int stops = 0;

private:
    BridgeContext context_;
    // handler_ is built from context_ before the constructor body assigns context_'s members.
    LocalHTTPBridgeHandler handler_{context_};
};

// Each body is sent after seeding the slot with an unrelated record. The stored record always has
// the same four keys in the same order: the first case strips the data-URL prefix and trailing
// space, the second skips the empty pdf_b64 for b64 and fills the empty file_name from filename,
// the third shows the text is not checked as base64 and the name defaults to belge.pdf, the fourth
// keeps a non-string name as it is.
TEST_F(BridgeRoutes, LoadPdfStoresTheCleanedDocumentAsAFourMemberRecord) {
    struct Case {
        const char* body;
        const char* expected_record;
    };
    const Case cases[] = {
        {R"({"b64": "data:application/pdf;base64,JVBERi0x ", "doc_name": "a.pdf"})",
         R"({"b64": "JVBERi0x", "pdf_base64": "JVBERi0x", "filename": "a.pdf", "file_name": "a.pdf"})"},
        {R"({"pdf_b64": "", "b64": "QUJD", "filename": "x.pdf", "file_name": ""})",
         R"({"b64": "QUJD", "pdf_base64": "QUJD", "filename": "x.pdf", "file_name": "x.pdf"})"},
        {R"({"pdf_base64": "not base64 at all!"})",
         R"({"b64": "not base64 at all!", "pdf_base64": "not base64 at all!", "filename": "belge.pdf", "file_name": "belge.pdf"})"},
        {R"({"pdf_b64": "QUJD", "file_name": 7})",
         R"({"b64": "QUJD", "pdf_base64": "QUJD", "filename": 7, "file_name": 7})"},
    };
    for (const Case& c : cases) {
        // Seeding with a different record shows the load replaces the slot's content rather than
        // merging into it.
        pending.replace(Record{{"link", "old"}, {"doc_id", "1"}});
        const auto routed = handle(request("POST", "/load_pdf", c.body));
        EXPECT_EQ(routed.answer.status, 200u) << c.body;
        EXPECT_EQ(routed.answer.body,
                  R"({"status": "success", "message": "PDF uygulamaya ba\u015far\u0131yla aktar\u0131ld\u0131."})");
        // write_json keeps insertion order, so this comparison also fixes the order of the four
        // keys.
        EXPECT_EQ(write_json(*pending.current()), c.expected_record) << c.body;
    }
    EXPECT_TRUE(service->pushed.empty());  // no window attached
}

// /pdf and /load_pdf/ with a trailing slash reach the same load route; /sign/ does not, see the
// 404 case below.
TEST_F(BridgeRoutes, LoadPdfPushesToAnAttachedWindowAndFailsWithABare500WhenThatFails) {
    service->window = true;
    EXPECT_EQ(handle(request("POST", "/pdf", R"({"b64": "QUJD"})")).answer.status, 200u);
    ASSERT_EQ(service->pushed.size(), 1u);
    EXPECT_EQ(service->pushed[0].first, "QUJD");
    // The default name belge.pdf is passed to the page along with the cleaned text.
    EXPECT_EQ(service->pushed[0].second, "belge.pdf");

    service->push_fails = true;
    const auto failed = handle(request("POST", "/load_pdf/", R"({"b64": "WFla"})"));
    EXPECT_EQ(failed.answer.status, 500u);
    // A failed push gives 500 with neither headers nor body, unlike the JSON answers of the other
    // failures.
    EXPECT_TRUE(failed.answer.headers.empty());
    EXPECT_TRUE(failed.answer.body.empty());
    EXPECT_EQ((*pending.current())["b64"], "WFla");  // replaced before the push failed
}

// An empty body, JSON that is not an object and a string holding the invalid byte 0xff all give
// 500; only an object with no non-empty document field gives 400. On /sign a non-JSON body and a
// download that throws both give 500, while a trailing slash on /sign and an unknown path give
// 404.
TEST_F(BridgeRoutes, PostFailuresAndMissingDocumentsGetTheirAnswers) {
    struct Case {
        const char* target;
        const char* body;
        unsigned status;
    };
    const Case cases[] = {
        {"/load_pdf", "", 500},        // no body: not JSON
        {"/load_pdf", "[1, 2]", 500},  // JSON, but not an object
        {"/load_pdf", "{\"b64\": \"\xff\"}", 500},
        {"/load_pdf", R"({"b64": "", "pdf_b64": null})", 400},
        {"/sign", "not json", 500},
        {"/sign", R"({"pdf_url": "file:///etc/passwd"})", 500},
        {"/sign/", "{}", 404},
        {"/elsewhere", "{}", 404},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(handle(request("POST", c.target, c.body)).answer.status, c.status) << c.target << ' ' << c.body;
    }
    // The slot starts empty and none of these requests stores anything in it.
    EXPECT_EQ(pending.current()->size(), 0u);  // nothing stored by any of them
}

// Only the first request triggers a download: pdf_base64 does not prevent it, but a non-empty
// pdf_b64 does. The downloaded bytes, base64-encoded, are appended as pdf_b64 after the caller's
// keys, and save_dialog is forced to false; every other key is forwarded unchanged.
TEST_F(BridgeRoutes, SignHandsTheWholeRequestOnWithTheDownloadAndNoSaveDialog) {
    handle(
        request("POST", "/sign",
                R"({"pdf_url": "https://e.example/x.pdf", "pdf_base64": "QUJD", "pin": "1234", "save_dialog": true})"));
    handle(request("POST", "/sign", R"({"pdf_url": "https://e.example/y.pdf", "pdf_b64": "QUJD"})"));
    ASSERT_EQ(service->signing_requests.size(), 2u);
    EXPECT_EQ(downloads, std::vector<std::string>{"https://e.example/x.pdf"});
    EXPECT_EQ(write_json(service->signing_requests[0]),
              R"({"pdf_url": "https://e.example/x.pdf", "pdf_base64": "QUJD", "pin": "1234", "save_dialog": false, )"
              R"("pdf_b64": "JVBERi0xLjQgZG93bmxvYWRlZA=="})");
    EXPECT_EQ(service->signing_requests[1]["pdf_b64"], "QUJD");
}

// A service error record is relayed with status 200 and its message escaped. Without a service,
// /sign answers a fixed error message and /certificates an empty list, while / still reports
// running with the agent name and version.
TEST_F(BridgeRoutes, ServiceFailuresAndAMissingServiceStillAnswer200) {
    const auto failed = handle(request("POST", "/sign", R"({"pdf_b64": "QUJD"})"));
    EXPECT_EQ(failed.answer.status, 200u);
    EXPECT_EQ(failed.answer.body, R"({"status": "error", "message": "PIN hatal\u0131"})");
    EXPECT_EQ(handle(request("GET", "/certs")).answer.body, R"({"certificates": [{"label": "Kart"}]})");

    with_service = false;
    EXPECT_EQ(handle(request("POST", "/sign", "{}")).answer.body,
              R"({"status": "error", "message": "E-\u0130mza servisi hen\u00fcz haz\u0131r de\u011fil."})");
    EXPECT_EQ(handle(request("GET", "/certificates")).answer.body, R"({"certificates": []})");
    EXPECT_EQ(handle(request("GET", "/")).answer.body,
              R"({"status": "running", "agent": "Dorvek E-Imza Agent", "version": "2.9.1"})");
}

// Routing compares the whole target: a query string or a change of letter case gives 404, and
// /stop?now=1 does not count as a stop. /shutdown answers at once and leaves the stop to
// after_sent. An unknown method and a lower-case method name both give 501.
TEST_F(BridgeRoutes, PathsAreComparedExactly) {
    EXPECT_EQ(handle(request("GET", "/status?x=1")).answer.status, 404u);
    EXPECT_EQ(handle(request("GET", "/STATUS")).answer.status, 404u);
    EXPECT_EQ(handle(request("GET", "/stop?now=1")).answer.status, 404u);
    EXPECT_EQ(stops, 0);
    const auto stop = handle(request("GET", "/shutdown"));
    EXPECT_EQ(stop.answer.body, R"({"status": "stopped"})");
    ASSERT_TRUE(stop.after_sent);
    EXPECT_EQ(stops, 0);  // only once the answer is on the wire
    stop.after_sent();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(handle(request("DELETE", "/status")).answer.status, 501u);
    EXPECT_EQ(handle(request("get", "/status")).answer.status, 501u);
}

TEST_F(BridgeRoutes, WebPagesReachSensitiveRoutesOnlyFromAllowedOrigins) {
    using H = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* method;
        const char* target;
        H headers;
        unsigned status;
    };
    const Case cases[] = {
        {"GET", "/stop", {{"Sec-Fetch-Site", "cross-site"}, {"Referer", "https://evil.example/page"}}, 403},
        {"GET", "/stop", {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"GET", "/certificates", {{"Origin", "https://evil.example"}}, 403},
        {"GET", "/certificates", {{"Origin", "null"}}, 403},
        {"GET", "/certificates", {{"Origin", "https://www.dorvek.com.tr.evil.example"}}, 403},
        {"GET", "/certificates", {{"Origin", "http://localhost.evil.example"}}, 403},
        {"GET", "/certificates", {{"Referer", "https://user@www.dorvek.com.tr/x"}}, 403},
        {"POST", "/load_pdf", {{"Origin", "https://evil.example"}}, 403},
        {"POST", "/sign", {{"Origin", "https://evil.example"}, {"Sec-Fetch-Site", "cross-site"}}, 403},
        {"GET", "/certificates", {{"Origin", "https://www.dorvek.com.tr"}}, 200},
        {"GET", "/certs", {{"Referer", "https://WWW.dorvek.com.tr/projects/e-imza-merkezi/"}}, 200},
        {"GET", "/certs", {{"Origin", "http://localhost:3000"}}, 200},
        {"GET", "/certs", {{"Origin", "https://127.0.0.1"}}, 200},
        {"GET", "/certs", {{"Sec-Fetch-Site", "none"}}, 200},
        {"GET", "/certs", {}, 200},
        {"GET", "/status", {{"Origin", "https://evil.example"}}, 200},
        {"GET", "/version", {{"Origin", "https://evil.example"}}, 200},
        {"GET", "/status", {{"Host", "evil.example:9095"}}, 403},
        {"GET", "/status", {{"Host", "127.0.0.1:9096"}}, 403},
        {"GET", "/status", {{"Host", "LOCALHOST:9095"}}, 200},
    };
    for (const Case& c : cases) {
        // Each case carries a document body, so a POST that got through would show up in the slot
        // or in signing_requests.
        const auto routed = handle(request(c.method, c.target, R"({"b64": "QUJD"})", c.headers));
        EXPECT_EQ(routed.answer.status, c.status) << c.method << ' ' << c.target << ' ' << routed.answer.body;
        if (c.status == 403) {
            // A refusal carries a single header and no after-sent action, so a refused /stop never
            // stops.
            EXPECT_EQ(routed.answer.headers.size(), 1u) << "no cross-origin headers on a refusal";
            EXPECT_FALSE(routed.after_sent);
        }
    }
    // None of the refused load or sign requests reached the slot or the service.
    EXPECT_EQ(pending.current()->size(), 0u);
    EXPECT_TRUE(service->signing_requests.empty());
}

// A preflight without an Origin, or from a loopback origin, gets four headers; one from a foreign
// origin still gets 200 but no headers at all.
TEST_F(BridgeRoutes, PreflightOfAForeignOriginCarriesNoCrossOriginHeaders) {
    EXPECT_EQ(handle(request("OPTIONS", "/anything")).answer.headers.size(), 4u);
    EXPECT_EQ(handle(request("OPTIONS", "/sign", "", {{"Origin", "http://127.0.0.1:8080"}})).answer.headers.size(), 4u);
    const auto foreign = handle(request("OPTIONS", "/sign", "", {{"Origin", "https://evil.example"}}));
    EXPECT_EQ(foreign.answer.status, 200u);
    EXPECT_TRUE(foreign.answer.headers.empty());
}

// The status line uses HTTP/1.0, and Server and Date come before the answer's own headers. The
// Date is in GMT with weekday and month names; a 500 gets its standard reason phrase.
TEST(HttpWire, FormatsHttp10AnswersWithServerAndDateFirst) {
    const BridgeAnswer answer{200, {{"Content-Type", "application/json"}}, "{}"};
    const auto when = std::chrono::system_clock::from_time_t(1765774446);  // 2025-12-15 04:54:06 UTC
    EXPECT_EQ(format_answer(answer, when),
              "HTTP/1.0 200 OK\r\nServer: DorvekBridge/2.9.1\r\nDate: Mon, 15 Dec 2025 04:54:06 GMT\r\n"
              "Content-Type: application/json\r\n\r\n{}");
    EXPECT_TRUE(format_answer(BridgeAnswer{500, {}, {}}, when).starts_with("HTTP/1.0 500 Internal Server Error\r\n"));
}

// Fed one byte at a time, the reader reports need_more until the last body byte arrives. Header
// lookup ignores case, and the body is exactly Content-Length bytes, trailing spaces included.
TEST(RequestReader, ParsesRequestsArrivingInPieces) {
    RequestReader reader;
    const std::string wire = "POST /sign HTTP/1.1\r\nHost: x\r\ncontent-length: 4\r\n\r\n{}  ";
    for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
        ASSERT_EQ(reader.feed(wire.substr(i, 1)), RequestReader::State::need_more) << i;
    }
    ASSERT_EQ(reader.feed(wire.substr(wire.size() - 1)), RequestReader::State::complete);
    const BridgeRequest parsed = reader.take_request();
    EXPECT_EQ(parsed.method, "POST");
    EXPECT_EQ(parsed.target, "/sign");
    EXPECT_EQ(parsed.body, "{}  ");
    EXPECT_EQ(parsed.header("Content-Length"), "4");
}

// A bad request line, an unknown HTTP version and a non-numeric Content-Length give 400. A
// Content-Length over the limit gives 413 from the headers alone, and a 1 MiB header line or 10000
// headers give 431.
TEST(RequestReader, MalformedAndOversizedRequestsGetStandardAnswers) {
    struct Case {
        std::string wire;
        unsigned status;
    };
    const Case cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET /status HTTP/9.9\r\n\r\n", 400},
        {"POST /sign HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400},
        {"POST /sign HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", 413},
        {"GET / HTTP/1.1\r\nX: " + std::string(1024 * 1024, 'a') + "\r\n\r\n", 431},
        {[] {
             std::string many = "GET / HTTP/1.1\r\n";
             // 10000 short headers keep every line small, so this case hits the header-count limit
             // rather than the line-length limit.
             for (int i = 0; i < 10000; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
             return many + "\r\n";
         }(),
         431},
    };
    for (const Case& c : cases) {
        // Whole, and in the pieces a socket delivers.
        for (const std::size_t piece : {c.wire.size(), std::size_t{1000}, std::size_t{65536}}) {
            RequestReader reader;
            RequestReader::State state = RequestReader::State::need_more;
            // Feeding stops as soon as the reader leaves need_more, as a server would stop reading
            // from the socket.
            for (std::size_t at = 0; at < c.wire.size() && state == RequestReader::State::need_more; at += piece) {
                state = reader.feed(std::string_view(c.wire).substr(at, piece));
            }
            ASSERT_EQ(state, RequestReader::State::failed) << c.wire.substr(0, 60) << " in pieces of " << piece;
            ASSERT_TRUE(reader.failure_answer().has_value());
            EXPECT_EQ(reader.failure_answer()->status, c.status) << c.wire.substr(0, 60);
        }
    }
    RequestReader cut_short;
    // Content-Length promises 10 bytes but only 2 arrive before end_of_input, so the reader fails
    // without an answer.
    ASSERT_EQ(cut_short.feed("POST /sign HTTP/1.1\r\nContent-Length: 10\r\n\r\n{}"), RequestReader::State::need_more);
    EXPECT_EQ(cut_short.end_of_input(), RequestReader::State::failed);
    EXPECT_FALSE(cut_short.failure_answer().has_value());  // the client left: nobody to answer
}

/// A real server on an ephemeral loopback port with short limits.
class ServerOnLoopback : public ::testing::Test {
protected:
    // Port 0 asks for an ephemeral port, which port() reports after binding; serve_forever then
    // blocks on thread_ until stop.
    void start(ReusableTCPServer::Handler handler, RequestLimits limits = {}, ServerTimeouts timeouts = {}) {
        server_ = std::make_unique<ReusableTCPServer>("127.0.0.1", 0, std::move(handler), limits, timeouts);
        port = server_->port();
        thread_ = std::thread([this] { server_->serve_forever(); });
    }
    // stop comes before join, because serve_forever does not return on its own and join would
    // otherwise wait forever.
    ~ServerOnLoopback() override {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port = 0;

private:
    std::unique_ptr<ReusableTCPServer> server_;
    std::thread thread_;
};

// Echoes the target as the body with no after-sent action, so a reply's body shows which request
// was served.
RoutedAnswer echo_target(const BridgeRequest& r) {
    return {BridgeAnswer{200, {}, r.target}, {}};
}

// With a 300 ms first timeout, a client that sends nothing and one that stops mid-body are both
// closed without a reply, together in under 3 s. The request after them is still served, so the
// server survives both.
TEST_F(ServerOnLoopback, CutsOffSilentAndHalfSentClientsAndServesTheNext) {
    start(echo_target, {}, ServerTimeouts{std::chrono::milliseconds(300), std::chrono::seconds(5)});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(test::raw_exchange(port, ""), "");  // connects, sends nothing
    EXPECT_EQ(test::raw_exchange(port, "POST /sign HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"a\""), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(test::body_of(test::http_get_raw(port, "/next")), "/next");
}

TEST_F(ServerOnLoopback, AnswersTheBodyLimitWith413BeforeReadingTheBody) {
    // With a 1024-byte body limit, a 5000-byte body is refused with 413 from the Content-Length
    // alone, and the next connection is served normally.
    start(echo_target, RequestLimits{64 * 1024, 1024});
    const std::string answer =
        test::raw_exchange(port, "POST /sign HTTP/1.1\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'x'));
    EXPECT_EQ(test::status_of(answer), 413u);
    EXPECT_EQ(test::body_of(test::http_get_raw(port, "/after")), "/after");
}

// The /slow request holds the handler for 500 ms. /quick is sent 100 ms after it and must wait at
// least 300 ms for its answer, which it would not if connections were handled in parallel.
TEST_F(ServerOnLoopback, ServesOneConnectionAtATime) {
    start([](const BridgeRequest& r) {
        if (r.target == "/slow") std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return echo_target(r);
    });
    std::thread slow([this] { test::http_get_raw(port, "/slow"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(test::body_of(test::http_get_raw(port, "/quick")), "/quick");
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300));
    slow.join();
}

}  // namespace
}  // namespace dorvek
