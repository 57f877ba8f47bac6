// sign_pdf_pades with the Demo identity on a generated document, measured in one process:
//   pades_probe <size-MB> <stamps> [document-output-path]
// prints the signing time, the floor (k x (SHA-256 over the document + one copy of it)) and
// the peak memory above the process's baseline, as multiples of the document size.
#include <malloc.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "signer/pades_signer.h"
#include "signer/signing_platform.h"
#include "support/agent_process.h"
#include "support/pdf_builder.h"

namespace {

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace dorvek::signer;
    if (argc < 3) return 2;
    const std::size_t megabytes = std::stoul(argv[1]);
    const int stamps = std::stoi(argv[2]);
    const std::string document = dorvek::test::large_pdf(megabytes);
    if (argc > 3) std::ofstream(argv[3], std::ios::binary) << document;

    load_signing_platform();
    dorvek::pkcs11::DriverScanSettings settings;
    settings.known_libs = {};
    settings.search_dirs = {};
    PAdESSigner signer(std::make_shared<const dorvek::pkcs11::PKCS11Manager>("Linux", settings));
    SigningOptions options;
    options.stamps_data = nlohmann::json::array();
    for (int i = 0; i < stamps; ++i) options.stamps_data.push_back({{"page", 1}, {"y_percent", 10 + 25 * i}});

    // Warm up the Demo identity and the font outside the measurement.
    signer.sign_pdf_pades(dorvek::test::large_pdf(0), dorvek::SecretText("0"), options);

    // Floor: k x (SHA-256 over the document + one copy of it).
    const auto floor_start = std::chrono::steady_clock::now();
    for (int i = 0; i < stamps; ++i) {
        std::string copy = document;
        unsigned char digest[32];
        EVP_Digest(copy.data(), copy.size(), digest, nullptr, EVP_sha256(), nullptr);
        if (digest[0] == 0 && copy.empty()) return 3;
    }
    const double floor_ms = milliseconds_since(floor_start);

    // Timing: the floor's freed copies are there for the signing to reuse, as the floor
    // reused its own; both run on warm memory.
    auto start = std::chrono::steady_clock::now();
    std::string signed_document = signer.sign_pdf_pades(document, dorvek::SecretText("0"), options);
    const double sign_ms = milliseconds_since(start);
    signed_document.clear();
    signed_document.shrink_to_fit();

    // Memory: freed memory goes back to the system first, so the peak counts what signing takes.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // reset the peak to the current use
    const long baseline_kib = dorvek::test::process_status_kib("self", "VmRSS:");
    signed_document = signer.sign_pdf_pades(document, dorvek::SecretText("0"), options);
    const long peak_kib = dorvek::test::process_status_kib("self", "VmHWM:");
    const double document_kib = static_cast<double>(document.size()) / 1024;

    std::printf(
        "size_mb=%zu stamps=%d sign_ms=%.1f floor_ms=%.1f ratio_to_floor=%.2f peak_above_baseline=%.2fx_doc "
        "limit=%dx_doc out_bytes=%zu\n",
        megabytes, stamps, sign_ms, floor_ms, sign_ms / floor_ms,
        static_cast<double>(peak_kib - baseline_kib) / document_kib, stamps + 2, signed_document.size());
    return 0;
}
