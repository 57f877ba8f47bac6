/*
 * Finds PKCS#11 module files on this machine for a given operating-system name.
 * scan_available_libraries first keeps each entry of the known-path table for that name that
 * exists on disk. Then, on Darwin and Linux only, it walks every search directory with
 * walk_directory, which adds each file whose name passes is_module_file_name. One PathSet is
 * shared by both stages and drops repeats, so a known path that the walk meets again is listed
 * once, at its first position. Paths whose lower-cased text contains the excluded word are dropped
 * in both stages.
 */
#include "pkcs11/driver_scan.h"

#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/logging.h"

namespace dorvek::pkcs11 {

// Keyed by the names current_os_name returns; a name missing from the map just skips the
// known-path stage.
const std::map<std::string, std::vector<std::string>> KNOWN_PKCS11_LIBS{
    {"Windows",
     {
         R"(C:\Windows\System32\akisp11.dll)",
         R"(C:\Windows\System32\eTPKCS11.dll)",
         R"(C:\Windows\System32\cmP11.dll)",
         R"(C:\Windows\System32\aetpkss1.dll)",
         R"(C:\Windows\System32\gpkcsp11.dll)",
         R"(C:\Program Files\AKIS\akisp11.dll)",
         R"(C:\Program Files (x86)\AKIS\akisp11.dll)",
         R"(C:\Program Files\E-Guven\libeGuvenP11.dll)",
         R"(C:\Program Files (x86)\E-Guven\libeGuvenP11.dll)",
         R"(C:\Program Files\ArkSigner\libarksigner.dll)",
         R"(C:\Program Files (x86)\ArkSigner\libarksigner.dll)",
     }},
    {"Darwin",
     {
         "/usr/local/lib/libakisp11.dylib",
         "/usr/local/lib/libakisp11.so",
         "/Library/AKIS/libakisp11.dylib",
         "/Applications/AKIS.app/Contents/Resources/libakisp11.dylib",
         "/Applications/AKISManager.app/Contents/Resources/libakisp11.dylib",
         "/Library/Frameworks/AKIS.framework/AKIS",
         "/Library/Frameworks/eToken.framework/Versions/Current/libeToken.dylib",
         "/Library/Frameworks/eToken.framework/Versions/A/libeToken.dylib",
         "/Library/Frameworks/eToken.framework/libeToken.dylib",
         "/Library/PAM/lib/libeTPKCS11.dylib",
         "/usr/local/lib/libeTPKCS11.dylib",
         "/Applications/SafeNet Authentication Client.app/Contents/Frameworks/libeToken.dylib",
         "/Applications/E-Guven.app/Contents/Resources/libeGuvenP11.dylib",
         "/Library/Application Support/E-Guven/libeGuvenP11.dylib",
         "/Applications/Palma.app/Contents/Resources/libcmP11.dylib",
         "/Applications/Palma.app/Contents/MacOS/libcmP11.dylib",
         "/Library/Palma/libcmP11.dylib",
         "/usr/local/lib/libcmP11.dylib",
         "/Library/Application Support/AET/libaetpkss.dylib",
         "/usr/local/lib/libaetpkss.dylib",
         "/Library/ArkSigner/lib/libarksigner.dylib",
         "/usr/local/lib/libarksigner.dylib",
         "/Applications/ArkSigner.app/Contents/Resources/lib/libarksigner.dylib",
         "/Applications/ArkSigner.app/Contents/MacOS/libarksigner.dylib",
         "/Library/OpenSC/lib/opensc-pkcs11.dylib",
         "/usr/local/lib/opensc-pkcs11.dylib",
         "/opt/homebrew/lib/opensc-pkcs11.dylib",
         "/opt/homebrew/lib/libakisp11.dylib",
         "/opt/homebrew/lib/libeTPKCS11.dylib",
     }},
    {"Linux",
     {
         "/usr/lib/libakisp11.so",
         "/usr/local/lib/libakisp11.so",
         "/usr/lib/libeTPKCS11.so",
         "/usr/lib/x86_64-linux-gnu/pkcs11/libakisp11.so",
     }},
};

// Each base is walked only if it exists, in this order, which also fixes the order of the walked
// results.
const std::vector<std::string> SEARCH_DIRS{
    "/usr/local/lib", "/opt/homebrew/lib", "/Library/Frameworks", "/Library/PAM/lib", "/Library/Application Support",
    "/Applications",  "/usr/lib",
};

// Matched as lower-case substrings anywhere in a file name, after the extension check, so any
// ".so" or ".dylib" name containing one of these is taken.
const std::vector<std::string> MODULE_NAME_PATTERNS{"pkcs11",    "etoken", "etp",   "aet",   "eguven",
                                                    "arksigner", "akis",   "cmp11", "opensc"};

namespace {

// Rejected even though "pkcs11" inside it would also match a pattern.
constexpr const char* EXCLUDED_WORD = "j2pkcs11";
/// Directories deeper than this below a base are examined but not descended into.
constexpr int DEEPEST_DESCENDED_LEVEL = 4;

// Only A to Z are shifted by 32 to a to z; every other byte, including the bytes of multibyte
// UTF-8 characters, is left as it is.
std::string lower_ascii(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return text;
}

/// Collects paths once each, in the order first found.
class PathSet {
public:
    void add(const std::string& path) {
        // insert reports whether the path was new, and only then is it appended, which keeps
        // first-found order.
        if (seen_.insert(path).second) ordered_.push_back(path);
    }
    // Moves the list out and leaves it empty, so it is taken once, at the end of a scan.
    std::vector<std::string> take() { return std::move(ordered_); }

private:
    std::set<std::string> seen_;
    std::vector<std::string> ordered_;
};

/// Walks one directory at `depth` below its base; `shown` is its path as reported.
/// Throws std::filesystem::filesystem_error for failures other than an unlistable directory.
void walk_directory(const std::filesystem::path& directory, const std::string& shown, int depth, PathSet& found) {
    std::error_code error;
    // The error_code overload sets error instead of throwing when the directory cannot be opened.
    std::filesystem::directory_iterator listing(directory, error);
    if (error) return;  // cannot be listed: passed over as a whole, silently

    std::vector<std::pair<std::string, bool>> entries;  // name, is a directory that is not a link
    // increment(error) also reports through the error code; a finished listing compares equal to
    // the default-constructed iterator.
    for (const auto end = std::filesystem::directory_iterator(); listing != end; listing.increment(error)) {
        if (error) return;  // removed or made unreadable during the walk
        const auto& entry = *listing;
        const std::string name = entry.path().filename().string();
        std::error_code kind_error;
        // Both queries share kind_error and ignore it, so an entry whose kind cannot be read
        // counts as neither a link nor a directory and falls through as a file.
        const bool is_link = entry.is_symlink(kind_error);
        const bool is_directory = entry.is_directory(kind_error);  // follows links
        // A link to a file is not caught here and is kept as a file entry; only real directories
        // are queued for descent.
        if (is_directory) {
            // A link to a directory counts as a directory but is never entered.
            if (!is_link) entries.emplace_back(name, true);
            continue;
        }
        entries.emplace_back(name, false);
    }
    // Pairs sort by name first, byte by byte, so results do not depend on the order in which the
    // file system lists entries.
    std::ranges::sort(entries);
    for (const auto& [name, is_directory] : entries) {
        // All matching files of this directory are added before any subdirectory is entered, so
        // shallower files come first in the result.
        if (!is_directory && is_module_file_name(name)) found.add(shown + "/" + name);
    }
    // The limit is checked after the file pass, so a directory beyond it still contributes its own
    // files.
    if (depth > DEEPEST_DESCENDED_LEVEL) return;
    for (const auto& [name, is_directory] : entries) {
        if (is_directory) walk_directory(directory / name, shown + "/" + name, depth + 1, found);
    }
}

}  // namespace

// Windows builds return a constant. Elsewhere the result is uname's sysname, such as "Linux" or
// "Darwin", or an empty string when uname fails; an empty name matches no table key and triggers
// no walk.
std::string current_os_name() {
#if defined(_WIN32)
    return "Windows";
#else
    utsname name{};
    if (::uname(&name) != 0) return {};
    return name.sysname;
#endif
}

bool is_module_file_name(const std::string& name) {
    const std::string lower = lower_ascii(name);
    // Only the exact suffixes count: a versioned name such as "libx-pkcs11.so.1" ends in ".1" and
    // is refused, and ".dll" names never pass.
    if (!lower.ends_with(".dylib") && !lower.ends_with(".so")) return false;
    if (lower.find(EXCLUDED_WORD) != std::string::npos) return false;
    return std::ranges::any_of(MODULE_NAME_PATTERNS,
                               [&](const std::string& pattern) { return lower.find(pattern) != std::string::npos; });
}

// Example: {"/a", "/b"} gives ['/a', '/b'] and an empty list gives []; quotes inside a path are
// not escaped.
std::string list_notation(const std::vector<std::string>& paths) {
    std::string text = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) text += ", ";
        text += "'" + paths[i] + "'";
    }
    return text + "]";
}

std::vector<std::string> scan_available_libraries(const std::string& os_name, const DriverScanSettings& settings) {
    PathSet found;
    if (const auto known = settings.known_libs.find(os_name); known != settings.known_libs.end()) {
        for (const std::string& path : known->second) {
            std::error_code error;
            // The error_code overload of exists does not throw, and a path that cannot be checked
            // counts as absent.
            if (std::filesystem::exists(path, error) && lower_ascii(path).find(EXCLUDED_WORD) == std::string::npos) {
                found.add(path);
            }
        }
    }
    // Any other name, Windows included, relies on the known paths alone.
    if (os_name == "Darwin" || os_name == "Linux") {
        for (const std::string& base : settings.search_dirs) {
            std::error_code error;
            if (!std::filesystem::exists(base, error)) continue;
            // A throw during the walk of one base is logged at debug level and the scan goes on
            // with the next base; files already added from that base stay in the result.
            try {
                walk_directory(base, base, 0, found);
            } catch (const std::exception& failure) {
                get_logger(LOGGER_PKCS11)->debug("Dizin taranırken atlandı ({}): {}", base, failure.what());
            }
        }
    }
    std::vector<std::string> libraries = found.take();
    // Logged at info level even when nothing was found.
    get_logger(LOGGER_PKCS11)->info("Tespit edilen E-İmza PKCS#11 Sürücüleri: {}", list_notation(libraries));
    return libraries;
}

}  // namespace dorvek::pkcs11
