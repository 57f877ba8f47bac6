#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dorvek::test {

/// A private temporary directory, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

/// A "VmRSS:"-style field of /proc/<pid>/status in KiB ("self" for this process), or 0.
long process_status_kib(const std::string& pid, const char* field);

/// The built agent (or another of the project's programs), copied into a directory of its
/// own (so its log file is private to the test) and started there with standard output and
/// error captured in files.
class AgentProcess {
public:
    explicit AgentProcess(std::vector<std::string> arguments = {"-b"});
    AgentProcess(const std::filesystem::path& program, std::vector<std::string> arguments);
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    /// Waits until GET /status answers on 9095; false after `limit`.
    bool wait_until_serving(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    /// The exit status once the process has ended within `limit`; nothing if it still runs
    /// (or ended by a signal).
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

    bool running();

    pid_t pid() const { return pid_; }

    std::string log_text() const { return read_file(directory_.path() / "desktop_app.log"); }
    std::string stdout_text() const { return read_file(directory_.path() / "stdout.txt"); }
    std::string stderr_text() const { return read_file(directory_.path() / "stderr.txt"); }

    /// Waits until the log holds `text`; false after `limit`.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

private:
    TempDir directory_;
    pid_t pid_ = -1;
    std::optional<int> exit_status_;
};

}  // namespace dorvek::test
