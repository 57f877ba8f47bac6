#pragma once

#include <filesystem>

namespace dorvek {

/// The directory that holds the running executable (where the log file lives).
/// Falls back to the current directory when the executable's path cannot be read.
std::filesystem::path executable_directory();

}  // namespace dorvek
