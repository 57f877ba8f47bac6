// One smart-card operation as a whole process, so it can be timed beside pkcs11-tool:
//   pkcs11_probe list <module>
//   pkcs11_probe sign <module> <slot> <pin> <hex-id>
#include <cstdio>
#include <string>

#include "pkcs11/pkcs11_manager.h"

int main(int argc, char** argv) {
    using namespace dorvek::pkcs11;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s list|sign <module> [slot pin hex-id]\n", argv[0]);
        return 2;
    }
    const std::string operation = argv[1];
    DriverScanSettings settings;
    settings.known_libs = {{"Linux", {argv[2]}}};
    settings.search_dirs = {};
    const PKCS11Manager manager("Linux", settings);
    if (operation == "list") {
        std::printf("%zu\n", manager.list_certificates().size());
        return 0;
    }
    if (operation == "sign" && argc >= 6) {
        const Bytes digest(32, 0x5a);
        const auto signature = manager.sign_digest(std::stoul(argv[3]), dorvek::SecretText(argv[4]), digest,
                                                   std::string(argv[2]), from_hex(argv[5]));
        std::printf("%zu\n", signature.size());
        return 0;
    }
    return 2;
}
