/*
 * Provides helpers for the integration tests: private temporary directories, whole-file reads, a
 * /proc status reader, and AgentProcess, which runs a built program as a child process.
 * AgentProcess copies the program, and the card helper beside it, into its own TempDir. It starts
 * the copy with posix_spawn, sending stdin to /dev/null and stdout and stderr to files. The wait
 * methods poll: over HTTP on 9095, through the log file, or with waitpid. The exit status is
 * cached once the child is reaped, so later checks reuse it instead of calling waitpid again.
 */
#include "support/agent_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "pkcs11/card_helper_exchange.h"
#include "support/raw_http.h"

// Passed to posix_spawn, so variables set with setenv before an agent is constructed reach the
// child.
extern char** environ;

namespace dorvek::test {

TempDir::TempDir() {
    // mkdtemp rewrites the XXXXXX in place, which is why the string's mutable buffer is passed.
    std::string pattern = (std::filesystem::temp_directory_path() / "dorvek-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened yields an empty string rather than an exception.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

long process_status_kib(const std::string& pid, const char* field) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind(field, 0) == 0 is a prefix test; stol skips the spaces and stops at the unit, so
        // "VmRSS:    1234 kB" gives 1234. A missing field or an unreadable file gives 0.
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return 0;
}

AgentProcess::AgentProcess(std::vector<std::string> arguments)
    : AgentProcess(DORVEK_AGENT_BINARY, std::move(arguments)) {}

AgentProcess::AgentProcess(const std::filesystem::path& program_file, std::vector<std::string> arguments) {
    // copy_file throws if the target already exists or the copy fails, so construction fails
    // before anything is spawned.
    const auto binary = directory_.path() / program_file.filename();
    std::filesystem::copy_file(program_file, binary);
    // The programs run their Cryptoki calls in the card helper that lies beside them.
    if (const auto helper = program_file.parent_path() / pkcs11::CARD_HELPER_NAME; std::filesystem::exists(helper)) {
        std::filesystem::copy_file(helper, directory_.path() / pkcs11::CARD_HELPER_NAME);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (directory_.path() / "stdout.txt").string();
    const std::string err = (directory_.path() / "stderr.txt").string();
    // With stdin on /dev/null, the child can never block waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    const std::string program = binary.string();
    // posix_spawn takes char* const[], hence the casts. The pointers stay valid because
    // `arguments` and `program` outlive the spawn call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("could not start the agent");
}

AgentProcess::~AgentProcess() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        // Reaps the killed child within 5 s so no zombie is left behind.
        wait_for_exit(std::chrono::seconds(5));
    }
}

bool AgentProcess::wait_until_serving(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Any listener that answers 200 counts, and each probe may take up to 2 s.
        if (status_of(raw_exchange(9095, "GET /status HTTP/1.0\r\n\r\n", std::chrono::seconds(2))) == 200) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::optional<int> AgentProcess::wait_for_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The loop is skipped once a status is cached or when no child was started.
    while (!exit_status_.has_value() && pid_ > 0) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A signal death maps to 128 plus the signal number: SIGKILL (9) gives 137.
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // With a zero limit, this makes exactly one non-blocking waitpid poll.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exit_status_;
}

bool AgentProcess::running() {
    return !wait_for_exit(std::chrono::milliseconds(0)).has_value();
}

bool AgentProcess::wait_for_log(const std::string& text, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // do-while checks the log at least once, even with a zero limit.
    do {
        if (log_text().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace dorvek::test
