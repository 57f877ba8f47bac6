/*
 * Gives a test a SoftHSM2 token store in its own temporary directory. The constructor writes a
 * config there and points SOFTHSM2_CONF at it, and the destructor restores the previous value or
 * removes the variable. Tokens, keys and certificates are made by running softhsm2-util and
 * pkcs11-tool through the shell. Each command's output lands in last-command.txt, which init_token
 * reads afterwards.
 */
#include "support/softhsm.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace dorvek::test {
namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

SoftHsm::SoftHsm() {
    std::filesystem::create_directories(directory() / "tokens");
    std::ofstream(directory() / "softhsm2.conf") << "directories.tokendir = " << (directory() / "tokens").string()
                                                 << "\nobjectstore.backend = file\nlog.level = ERROR\n";
    // The prior value is kept for the destructor, since setenv changes the whole process.
    if (const char* existing = std::getenv("SOFTHSM2_CONF")) saved_conf_ = existing;
    setenv("SOFTHSM2_CONF", (directory() / "softhsm2.conf").c_str(), 1);
}

SoftHsm::~SoftHsm() {
    if (saved_conf_) {
        setenv("SOFTHSM2_CONF", saved_conf_->c_str(), 1);
    } else {
        unsetenv("SOFTHSM2_CONF");
    }
}

void SoftHsm::run(const std::string& command) {
    const auto output = directory() / "last-command.txt";
    // Output and errors share one file that each command overwrites, and its text goes into the
    // exception on a non-zero exit.
    if (std::system((command + " > " + quoted(output.string()) + " 2>&1").c_str()) != 0) {
        throw std::runtime_error("command failed: " + command + "\n" + read_file(output));
    }
}

unsigned long SoftHsm::init_token(const std::string& label, const std::string& pin) {
    run("softhsm2-util --init-token --free --label " + quoted(label) + " --so-pin 5678 --pin " + quoted(pin));
    std::smatch match;
    const std::string output = read_file(directory() / "last-command.txt");
    // The slot id is taken from the tool's message, because --free lets the tool choose the slot.
    if (!std::regex_search(output, match, std::regex("reassigned to slot ([0-9]+)"))) {
        throw std::runtime_error("no slot in: " + output);
    }
    return std::stoul(match[1]);
}

void SoftHsm::import_key(const std::string& token_label, EVP_PKEY* key, const std::string& id_hex,
                         const std::string& pin) {
    // The counter keeps file names distinct. The unencrypted PEM is removed only after a
    // successful import and stays behind if run throws.
    const auto path = directory() / ("key-" + std::to_string(++files_) + ".pem");
    write_private_key_pem(key, path);
    run(std::string("pkcs11-tool --module ") + SOFTHSM_MODULE + " --token-label " + quoted(token_label) +
        " --login --pin " + quoted(pin) + " --write-object " + quoted(path.string()) + " --type privkey" +
        (id_hex.empty() ? "" : " --id " + id_hex));
    std::filesystem::remove(path);
}

void SoftHsm::import_certificate(const std::string& token_label, const Bytes& der, const std::string& id_hex,
                                 const std::string& label, const std::string& pin) {
    const auto path = directory() / ("cert-" + std::to_string(++files_) + ".der");
    write_bytes(path, der);
    run(std::string("pkcs11-tool --module ") + SOFTHSM_MODULE + " --token-label " + quoted(token_label) +
        " --login --pin " + quoted(pin) + " --write-object " + quoted(path.string()) + " --type cert" +
        (id_hex.empty() ? "" : " --id " + id_hex) + (label.empty() ? "" : " --label " + quoted(label)));
}

}  // namespace dorvek::test
