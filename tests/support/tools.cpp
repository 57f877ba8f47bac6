/*
 * Runs shell commands for tests, quotes text for them and writes files.
 */
#include "support/tools.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

namespace dorvek::test {

ToolRun run_tool(const std::string& command) {
    ToolRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    // Output is read to the end before pclose, which waits for the command to finish.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // Holds the exit code for a normal exit, and -1 when the command was killed by a signal or
    // popen failed.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    // For example, it's becomes 'it'\''s'.
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void write_text(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace dorvek::test
