/*
 * Finds the running executable's directory. macOS asks dyld for the path and resolves it with
 * weakly_canonical; Linux reads the /proc/self/exe link. Other platforms, or a failure, fall back
 * to the current directory.
 */
#include "common/app_paths.h"

#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <vector>
#endif

namespace dorvek {

std::filesystem::path executable_directory() {
    std::error_code error;
#if defined(__APPLE__)
    std::uint32_t size = 0;
    // The first call, with no buffer, only reports the size needed.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) == 0) {
        auto path = std::filesystem::weakly_canonical(buffer.data(), error);
        if (!error) return path.parent_path();
    }
#elif defined(__linux__)
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return path.parent_path();
#endif
    // If this also fails, the error-code overload returns an empty path.
    return std::filesystem::current_path(error);
}

}  // namespace dorvek
