#pragma once

#include <filesystem>
#include <string_view>

namespace dorvek {

/// Writes `bytes` to `target` through a temporary file in the same directory that replaces
/// the target only once it is complete, so a failed write never leaves half a file behind.
/// Throws std::system_error (or std::filesystem::filesystem_error) on failure.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace dorvek
