// POST /sign end to end against a running agent, for a generated document with 3 stamps
// (Demo identity), beside the engine alone and the floor, measured in the same run:
//   sign_request_probe <agent-pid> <size-MB>
// The floor is base64 decoding + 3 x (SHA-256 + one copy) + base64 encoding of the document.
// The engine is timed as called with a document it must copy and as signing in place.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/base64.h"
#include "common/json_writer.h"
#include "common/large_buffer.h"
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
    const std::string answer = test::raw_exchange(9095, request, std::chrono::minutes(5), body.size() * 3);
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
    // Called with the document as it stands: the engine copies it.
    start = Clock::now();
    const std::string signed_copy = engine.sign_pdf_pades(document, SecretText("0"), options);
    const double engine_ms = ms_since(start);
    // Signed in place, as the agent signs its decoded body: the copy and its room for the
    // appended revisions are made before the clock starts.
    std::string input;
    input.reserve(document.size() + 4 * 1024 * 1024);
    input = document;
    start = Clock::now();
    const std::string signed_document = engine.sign_pdf_pades(std::move(input), SecretText("0"), options);
    const double engine_in_place_ms = ms_since(start);

    // The floor, once with ordinary buffers and once with buffers offered huge pages as the
    // agent's large buffers are.
    const std::string text = encode_base64(document);
    auto floor_ms = [&](bool huge_pages) {
        auto buffer = [&](std::size_t size) {
            std::string block;
            if (huge_pages) reserve_large(block, size);
            block.resize(size);
            return block;
        };
        const auto begin = Clock::now();
        std::string decoded = buffer(text.size());
        decoded.resize(static_cast<std::size_t>(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                                                reinterpret_cast<const unsigned char*>(text.data()),
                                                                static_cast<int>(text.size()))));
        for (int i = 0; i < 3; ++i) {
            std::string copy = buffer(decoded.size());
            std::memcpy(copy.data(), decoded.data(), decoded.size());
            unsigned char digest[32];
            EVP_Digest(copy.data(), copy.size(), digest, nullptr, EVP_sha256(), nullptr);
        }
        std::string encoded = buffer(encoded_base64_size(decoded.size()));
        encode_base64_to(encoded.data(), decoded);
        return ms_since(begin);
    };
    const double plain_floor_ms = floor_ms(false);
    const double huge_page_floor_ms = floor_ms(true);

    const double bridge_ms = request_ms - engine_ms;
    std::printf(
        "size_mb=%zu request_ms=%.0f engine_ms=%.0f engine_in_place_ms=%.0f added_over_engine=%.0f%% "
        "added_over_engine_in_place=%.0f%% floor_ms=%.0f huge_page_floor_ms=%.0f request_over_floor=%.2f "
        "request_over_huge_page_floor=%.2f agent_peak_above_baseline=%.2fx_doc\n",
        megabytes, request_ms, engine_ms, engine_in_place_ms, 100.0 * bridge_ms / engine_ms,
        100.0 * (request_ms - engine_in_place_ms) / engine_in_place_ms, plain_floor_ms, huge_page_floor_ms,
        request_ms / plain_floor_ms, request_ms / huge_page_floor_ms,
        static_cast<double>(peak_kib - baseline_kib) * 1024 / static_cast<double>(document.size()));
    return signed_copy.size() == signed_document.size() ? 0 : 1;
}
