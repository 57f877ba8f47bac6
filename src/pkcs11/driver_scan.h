#pragma once

#include <map>
#include <string>
#include <vector>

namespace dorvek::pkcs11 {

/// Known install paths of the card vendors' PKCS#11 modules, by operating-system name.
extern const std::map<std::string, std::vector<std::string>> KNOWN_PKCS11_LIBS;

/// The library directories walked on macOS and Linux, in order.
extern const std::vector<std::string> SEARCH_DIRS;

/// The name substrings that mark a module file (the patterns without their asterisks).
extern const std::vector<std::string> MODULE_NAME_PATTERNS;

/// Where the scan looks. Production uses the real tables; tests put paths of a temporary
/// tree in their place.
struct DriverScanSettings {
    std::map<std::string, std::vector<std::string>> known_libs = KNOWN_PKCS11_LIBS;
    std::vector<std::string> search_dirs = SEARCH_DIRS;
};

/// The operating system's name as the platform reports it ("Linux", "Darwin", "Windows").
std::string current_os_name();

/// The driver scan: known paths that exist, then a walk of SEARCH_DIRS (macOS and Linux
/// only) down to files five levels below each base. Logs the info line with the result.
std::vector<std::string> scan_available_libraries(const std::string& os_name, const DriverScanSettings& settings = {});

/// Whether a file name found by the walk is taken as a module.
bool is_module_file_name(const std::string& name);

/// The paths in list notation: ['a', 'b'].
std::string list_notation(const std::vector<std::string>& paths);

}  // namespace dorvek::pkcs11
