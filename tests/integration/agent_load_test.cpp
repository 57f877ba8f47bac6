// The running agent under load, slow clients and malformed requests: it answers each as
// the bridge specifies, one connection at a time, and goes on serving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/base64.h"
#include "common/json_writer.h"
#include "support/pdf_builder.h"
#include "support/shared_agent.h"

namespace dorvek {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// A connection to the agent that sends `bytes` and then stays open without a word.
class SilentClient {
public:
    // Connects to the agent's port on loopback and, if the connection succeeds, sends the bytes in
    // one call. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
    explicit SilentClient(const std::string& bytes) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(9095);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && !bytes.empty()) {
            (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }
    // The connection ends only here; until then the client holds it open without reading or
    // sending more.
    ~SilentClient() { ::close(fd_); }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;

private:
    int fd_ = -1;
};

// Status code of a fresh GET /status, waiting at most `limit` for the answer.
unsigned status_now(std::chrono::milliseconds limit = 10s) {
    return test::status_of(test::raw_exchange(9095, "GET /status HTTP/1.1\r\nHost: 127.0.0.1:9095\r\n\r\n", limit));
}

class AgentUnderLoad : public test::SharedAgent {};

TEST_F(AgentUnderLoad, MalformedRequestsGetTheStandardAnswersAndServingGoesOn) {
    std::string many_headers = "GET /status HTTP/1.1\r\nHost: 127.0.0.1:9095\r\n";
    for (int i = 0; i < 10000; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";
    // Each malformed request and the status it must get: a bad request line or bad length gives
    // 400, a length too large gives 413, and an over-long header line or too many header lines
    // gives 431.
    const std::pair<std::string, unsigned> cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"POST /sign HTTP/1.1\r\nHost: 127.0.0.1:9095\r\nContent-Length: abc\r\n\r\n", 400},
        {"POST /sign HTTP/1.1\r\nHost: 127.0.0.1:9095\r\nContent-Length: 999999999999\r\n\r\n", 413},
        {"GET / HTTP/1.1\r\nX: " + std::string(1024 * 1024, 'a') + "\r\n\r\n", 431},
        {many_headers + "\r\n", 431},
    };
    for (const auto& [wire, status] : cases) {
        EXPECT_EQ(test::status_of(test::raw_exchange(9095, wire)), status) << wire.substr(0, 40);
        // A status request after each case shows that the agent still serves.
        EXPECT_EQ(status_now(), 200u) << "after " << wire.substr(0, 40);
    }
}

TEST_F(AgentUnderLoad, SilentAndHalfSentClientsAreCutOffAndTheNextIsServed) {
    const auto started = Clock::now();
    SilentClient silent("");
    std::this_thread::sleep_for(100ms);
    SilentClient half("POST /sign HTTP/1.1\r\nHost: 127.0.0.1:9095\r\nContent-Length: 1000\r\n\r\n{\"pdf_b64\": ");
    std::this_thread::sleep_for(100ms);
    // Served once both have had their 10 s without progress, one after the other.
    EXPECT_EQ(status_now(40s), 200u);
    const auto waited = Clock::now() - started;
    // The first cut-off comes about 10 s after the silent client connects. The half-sent request
    // is read only after that, so its own 10 s end near 20 s. The window from 19 s to 30 s allows
    // for timing slack.
    EXPECT_GE(waited, 19s);
    EXPECT_LT(waited, 30s);
}

TEST_F(AgentUnderLoad, ClientsWaitWhileALargeDocumentIsSignedAndAreThenServed) {
    const std::string document = test::large_pdf(100);
    const std::string body = write_json(Record{{"pdf_b64", encode_base64(document)}, {"pin", "0000"}});
    const std::string request =
        "POST /sign HTTP/1.1\r\nHost: 127.0.0.1:9095\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
        body;
    Clock::time_point signed_at;
    std::string answer;
    std::thread signing([&] {
        answer = test::raw_exchange(9095, request, 5min, body.size() * 3);
        signed_at = Clock::now();
    });
    // Gives the signing request time to reach the agent before the status request is sent.
    std::this_thread::sleep_for(300ms);
    unsigned waiting_status = 0;
    Clock::time_point served_at;
    std::thread waiting([&] {
        waiting_status = status_now();
        served_at = Clock::now();
    });
    signing.join();
    waiting.join();
    EXPECT_EQ(test::status_of(answer), 200u);
    EXPECT_NE(answer.find("\"status\": \"success\""), std::string::npos) << answer.substr(0, 300);
    EXPECT_EQ(waiting_status, 200u);
    // The status request was answered only after the signing answer had gone out.
    EXPECT_GE(served_at + 50ms, signed_at);
}

TEST_F(AgentUnderLoad, AHundredThousandStatusRequestsLeaveMemoryFlat) {
    const std::string pid = std::to_string(agent_->pid());
    // Ten thousand warm-up requests let memory settle before the baseline is read.
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(status_now(), 200u);
    const long before_kib = test::process_status_kib(pid, "VmRSS:");
    const auto deadline = Clock::now() + 5min;
    int served = 0;
    // The five-minute deadline ends the loop early; the count check below then fails instead of
    // the test hanging.
    for (; served < 100000 && Clock::now() < deadline; ++served) ASSERT_EQ(status_now(), 200u) << served;
    const long after_kib = test::process_status_kib(pid, "VmRSS:");
    EXPECT_EQ(served, 100000);
    // Growth under 2048 KiB over 100000 requests, about 21 bytes each, counts as flat.
    EXPECT_LT(after_kib - before_kib, 2048) << before_kib << " KiB before, " << after_kib << " KiB after";
    std::printf("status requests: %d, VmRSS %ld -> %ld KiB\n", served, before_kib, after_kib);
}

}  // namespace
}  // namespace dorvek
