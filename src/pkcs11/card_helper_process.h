#pragma once

#include <string>
#include <string_view>

namespace dorvek::pkcs11 {

/// How a helper process ended and what it answered.
struct HelperOutcome {
    std::string answer;
    bool exited = false;  ///< ended by exit(); `status` is its exit code
    bool killed = false;  ///< ended by a signal; `status` is the signal
    int status = 0;
};

/// Starts `program` with one end of a socket pair as descriptor 3 (standard output goes to
/// standard error, standard input reads nothing, no other descriptor of this process is
/// inherited), sends `request`, reads the answer up to `max_answer_bytes` and waits for the
/// process to end. Throws ModuleLoadError when the program cannot be started.
HelperOutcome run_helper_process(const std::string& program, std::string_view request, std::size_t max_answer_bytes);

/// "SIGSEGV", "SIGABRT", …
std::string signal_name(int signal);

}  // namespace dorvek::pkcs11
