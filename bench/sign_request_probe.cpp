// POST /sign end to end against a running agent, for a generated document with 3 stamps
// (Demo identity), beside the engine alone and the floor, measured in the same run:
//   sign_request_probe <agent-pid> <size-MB>
// The floor is base64 decoding + 3 x (SHA-256 + one copy) + base64 encoding of the document.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/base64.h"
#include "common/json_writer.h"
#include "signer/pades_signer.h"
#include "signer/signing_platform.h"
#include "support/agent_process.h"
#include "support/pdf_builder.h"
#include "support/raw_http.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace dorvek;
    if (argc < 3) return 2;
    const std::string pid = argv[1];
    const std::size_t megabytes = std::stoul(argv[2]);
    const std::string document = test::large_pdf(megabytes);
    const Record stamps = Record::array({Record{{"page", 1}, {"y_percent", 10}}, Record{{"page", 1}, {"y_percent", 40}},
                                         Record{{"page", 1}, {"y_percent", 70}}});
    const std::string body =
        write_json(Record{{"pdf_b64", encode_base64(document)}, {"pin", "0000"}, {"stamps", stamps}});
    const std::string request =
        "POST /sign HTTP/1.1\r\nHost: 127.0.0.1:9095\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;

    // The agent: its peak memory counts from its use just before the request.
    std::ofstream("/proc/" + pid + "/clear_refs") << "5";
    const long baseline_kib = test::process_status_kib(pid, "VmRSS:");
    auto start = Clock::now();
    const std::string answer = test::raw_exchange(9095, request, std::chrono::minutes(5), body.size() * 2 + 4096);
    const double request_ms = ms_since(start);
    const long peak_kib = test::process_status_kib(pid, "VmHWM:");
    if (test::status_of(answer) != 200 || answer.find("\"status\": \"success\"") == std::string::npos) {
        std::fprintf(stderr, "the agent did not sign: %s\n", answer.substr(0, 300).c_str());
        return 1;
    }

    // The engine alone on the same document.
    signer::load_signing_platform();
    pkcs11::DriverScanSettings settings;
    settings.known_libs = {};
    settings.search_dirs = {};
    signer::PAdESSigner engine(std::make_shared<const pkcs11::PKCS11Manager>("Linux", settings));
    signer::SigningOptions options;
    options.stamps_data = nlohmann::json::parse(stamps.dump());
    engine.sign_pdf_pades(test::large_pdf(0), SecretText("0"), options);  // warm-up
    start = Clock::now();
    const std::string signed_document = engine.sign_pdf_pades(document, SecretText("0"), options);
    const double engine_ms = ms_since(start);

    // The floor.
    const std::string text = encode_base64(document);
    start = Clock::now();
    const std::string decoded = decode_document_text(text);
    for (int i = 0; i < 3; ++i) {
        std::string copy = decoded;
        unsigned char digest[32];
        EVP_Digest(copy.data(), copy.size(), digest, nullptr, EVP_sha256(), nullptr);
    }
    const std::string encoded = encode_base64(decoded);
    const double floor_ms = ms_since(start);

    std::printf(
        "size_mb=%zu request_ms=%.0f engine_ms=%.0f added_by_bridge=%.0f%% floor_ms=%.0f "
        "request_over_floor=%.2f agent_peak_above_baseline=%.2fx_doc\n",
        megabytes, request_ms, engine_ms, 100.0 * (request_ms - engine_ms) / engine_ms, floor_ms, request_ms / floor_ms,
        static_cast<double>(peak_kib - baseline_kib) * 1024 / static_cast<double>(document.size()));
    return encoded.size() == text.size() && !signed_document.empty() ? 0 : 1;
}
