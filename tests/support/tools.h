#pragma once

#include <filesystem>
#include <string>

namespace dorvek::test {

struct ToolRun {
    int status = -1;
    std::string output;  ///< standard output and error together
};

/// Runs a shell command line and collects what it prints.
ToolRun run_tool(const std::string& command);

/// Quotes a text for the shell.
std::string shell_quoted(const std::string& text);

void write_text(const std::filesystem::path& path, const std::string& bytes);

}  // namespace dorvek::test
