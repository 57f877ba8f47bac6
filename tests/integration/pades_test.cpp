#include <gtest/gtest.h>

#include <regex>

#include "common/logging.h"
#include "signer/pades_signer.h"
#include "signer/signature_inspection.h"
#include "signer/signing_platform.h"
#include "support/agent_process.h"
#include "support/pdf_builder.h"
#include "support/tools.h"

namespace dorvek::signer {
namespace {

using test::run_tool;
using test::shell_quoted;

std::shared_ptr<const pkcs11::PKCS11Manager> no_modules() {
    pkcs11::DriverScanSettings settings;
    settings.known_libs = {};
    settings.search_dirs = {};
    return std::make_shared<const pkcs11::PKCS11Manager>("Linux", settings);
}

/// Signs with the Demo identity and judges the output with independent tools.
class PadesSigning : public ::testing::Test {
protected:
    PadesSigning() { load_signing_platform(); }

    std::string sign(const std::string& pdf, const nlohmann::json& stamps = nullptr) {
        SigningOptions options;
        options.stamps_data = stamps;
        return signer_.sign_pdf_pades(pdf, SecretText("0000"), options);
    }

    std::string save(const std::string& name, const std::string& bytes) {
        const auto path = directory_.path() / name;
        test::write_text(path, bytes);
        return path.string();
    }

    test::TempDir directory_;
    PAdESSigner signer_{no_modules()};
};

TEST_F(PadesSigning, OneDefaultStampIsAValidPadesSignature) {
    const std::string input = test::simple_pdf();
    const std::string output = sign(input);
    ASSERT_EQ(output.substr(0, input.size()), input);
    const std::string path = save("signed.pdf", output);
    const auto check = run_tool("qpdf --check " + shell_quoted(path));
    EXPECT_EQ(check.status, 0) << check.output;
    const auto verified = run_tool("pdfsig " + shell_quoted(path));
    EXPECT_NE(verified.output.find("Signature Validation: Signature is Valid."), std::string::npos) << verified.output;
    EXPECT_NE(verified.output.find("Signature Type: ETSI.CAdES.detached"), std::string::npos) << verified.output;
    EXPECT_EQ(inspect_pdf_signatures(output).sig_count, 1);
}

}  // namespace
}  // namespace dorvek::signer
