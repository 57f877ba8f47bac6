// The signing path on mutated PDFs with the Demo identity: the engine answers a document
// or a failure; a document that is not the fallback's must pass `qpdf --check` when its
// input did.
#include <qpdf/QPDFJob.hh>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "common/logging.h"
#include "signer/pades_signer.h"
#include "signer/signing_platform.h"

namespace {

using namespace dorvek;

/// qpdf --check's exit code for a document: 0 clean, 3 warnings, 2 errors.
int qpdf_check(const std::string& document) {
    const std::string path = "/tmp/dorvek-signing-fuzz-" + std::to_string(::getpid()) + ".pdf";
    std::ofstream(path, std::ios::binary) << document;
    QPDFJob job;
    job.setMessagePrefix("qpdf");
    const char* argv[] = {"qpdf", "--check", path.c_str(), nullptr};
    int code = 2;
    try {
        job.initializeFromArgv(argv);
        job.run();
        code = job.getExitCode();
    } catch (const std::exception&) {
    }
    std::remove(path.c_str());
    return code;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setup_logging("/tmp");
    signer::load_signing_platform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto manager = [] {
        pkcs11::DriverScanSettings settings;
        settings.known_libs = {};
        settings.search_dirs = {};
        return std::make_shared<const pkcs11::PKCS11Manager>("Linux", settings);
    }();
    const std::string input(reinterpret_cast<const char*>(data), size);
    signer::PAdESSigner engine(manager);
    signer::SigningOptions options;
    options.stamps_data = nlohmann::json::array({{{"page", 1}}, {{"page", 2}, {"x_percent", 5}}});
    std::string signed_document;
    try {
        signed_document = engine.sign_pdf_pades(input, SecretText("0000"), options);
    } catch (const std::exception&) {
        return 0;
    }
    // The fallback's fixed layout follows the unchanged input at once; it is not a revision
    // a PDF reader can check.
    const bool keeps_input =
        signed_document.size() >= input.size() && signed_document.compare(0, input.size(), input) == 0;
    if (!keeps_input) {
        std::fprintf(stderr, "the signed document does not begin with the input\n");
        std::abort();
    }
    const bool fallback = signed_document.compare(input.size(), 27, "\n\n% PAdES Digital Signature") == 0;
    // Our revision must not damage a document that qpdf reads cleanly. A damaged input is
    // left out: qpdf's recovery guesses lengths by scanning ahead, and bytes appended after
    // the damage can change its guess (fuzz/regressions/signing/damaged-stream-length).
    if (!fallback && qpdf_check(input) == 0) {
        const int after = qpdf_check(signed_document);
        if (after != 0) {
            std::fprintf(stderr, "qpdf --check: clean before signing, %d after\n", after);
            std::abort();
        }
    }
    return 0;
}
