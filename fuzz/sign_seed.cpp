// Writes signed documents for the seed corpora: each input signed with the Demo identity,
// one stamp on page 1 and one on page 2, as the agent would sign it.
//   sign_seed <input.pdf> <output.pdf> [<input.pdf> <output.pdf> ...]
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "signer/pades_signer.h"
#include "signer/signing_platform.h"

int main(int argc, char** argv) {
    using namespace dorvek;
    signer::load_signing_platform();
    pkcs11::DriverScanSettings settings;
    settings.known_libs = {};
    settings.search_dirs = {};
    signer::PAdESSigner engine(std::make_shared<const pkcs11::PKCS11Manager>("Linux", settings));
    signer::SigningOptions options;
    options.stamps_data = nlohmann::json::array({{{"page", 1}}, {{"page", 2}, {"x_percent", 5}}});
    int status = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::ifstream in(argv[i], std::ios::binary);
        std::ostringstream input;
        input << in.rdbuf();
        try {
            std::ofstream(argv[i + 1], std::ios::binary) << engine.sign_pdf_pades(input.str(), SecretText(""), options);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s: %s\n", argv[i], failure.what());
            status = 1;
        }
    }
    return status;
}
