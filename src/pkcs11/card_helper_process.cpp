#include "pkcs11/card_helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "pkcs11/card_helper_exchange.h"
#include "pkcs11/pkcs11_error.h"

extern char** environ;

namespace dorvek::pkcs11 {
namespace {

/// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

/// posix_spawn's file actions, destroyed when they go out of scope.
class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

[[noreturn]] void fail_to_start(const std::string& program, int error) {
    throw ModuleLoadError("Kart yardımcısı başlatılamadı (" + program + "): " + std::system_category().message(error));
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // A helper that ended before reading shows up in its exit status.
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    return status;
}

}  // namespace

std::string signal_name(int signal) {
#if defined(__GLIBC__)
    if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
#endif
    return "sinyal " + std::to_string(signal);
}

HelperOutcome run_helper_process(const std::string& program, std::string_view request, std::size_t max_answer_bytes) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fail_to_start(program, errno);
    Descriptor ours(ends[0]);
    // Kept above the channel's number, so the dup2 below always makes a fresh descriptor.
    Descriptor theirs(::fcntl(ends[1], F_DUPFD_CLOEXEC, CARD_HELPER_CHANNEL_FD + 1));
    ::close(ends[1]);
    if (theirs.get() < 0) fail_to_start(program, errno);

    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), STDERR_FILENO, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), theirs.get(), CARD_HELPER_CHANNEL_FD);
#if defined(__GLIBC__)
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), CARD_HELPER_CHANNEL_FD + 1);
#endif
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    if (const int error = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, arguments, environ);
        error != 0) {
        fail_to_start(program, error);
    }
    theirs.reset();

    send_all(ours.get(), request);
    ::shutdown(ours.get(), SHUT_WR);
    HelperOutcome outcome;
    char buffer[16384];
    for (;;) {
        const ssize_t received = ::recv(ours.get(), buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) break;
        if (outcome.answer.size() + static_cast<std::size_t>(received) > max_answer_bytes) {
            // Not an answer any more: stop the helper rather than read without end.
            ::kill(pid, SIGKILL);
            outcome.answer.clear();
            break;
        }
        outcome.answer.append(buffer, static_cast<std::size_t>(received));
    }
    ours.reset();
    const int status = wait_for(pid);
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.killed = true;
        outcome.status = WTERMSIG(status);
    }
    return outcome;
}

}  // namespace dorvek::pkcs11
