/*
 * Runs a card helper as a child process and talks to it over one end of a Unix stream socket pair,
 * with one length-prefixed frame per request and one per answer. The constructor spawns the
 * program with the other end moved to the channel descriptor. exchange then writes a frame with
 * send_frame and reads one back with receive_frame; both rest on loops that resume after EINTR and
 * after short transfers. has_ended and wait_for_end record through reap whether the child exited
 * or was signalled, while the destructor kills and waits for a child not yet reaped.
 */
#include "pkcs11/card_helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "pkcs11/card_helper_exchange.h"
#include "pkcs11/pkcs11_error.h"

// The parent's environment, passed on unchanged to the spawned helper.
extern char** environ;

namespace dorvek::pkcs11 {
namespace {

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

// Takes an errno or posix_spawn code and turns it into the system's message text; callers close
// their descriptors before calling it.
[[noreturn]] void fail_to_start(const std::string& program, int error) {
    throw ModuleLoadError("Kart yardımcısı başlatılamadı (" + program + "): " + std::system_category().message(error));
}

// send may take only part of the bytes, so it loops until all are out. MSG_NOSIGNAL makes a closed
// peer show up as an error return instead of a SIGPIPE that would end this process by default.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Fills exactly `size` bytes or returns false. A recv of 0 means the peer closed before the count
// was reached, so a partial read counts as failure rather than a short result.
bool receive_exactly(int fd, char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t received = ::recv(fd, into, size, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) return false;
        into += received;
        size -= static_cast<std::size_t>(received);
    }
    return true;
}

}  // namespace

bool send_frame(int socket, std::string_view message) {
    const auto length = static_cast<std::uint32_t>(message.size());
    // Most significant byte first: a 300-byte message (0x12C) gives the header bytes 00 00 01 2C.
    const char header[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                            static_cast<char>(length >> 8), static_cast<char>(length)};
    // && skips the body when the header could not be sent.
    return send_all(socket, std::string_view(header, sizeof header)) && send_all(socket, message);
}

FrameRead receive_frame(int socket, std::size_t max_bytes, std::string& message) {
    std::array<unsigned char, 4> header{};
    if (!receive_exactly(socket, reinterpret_cast<char*>(header.data()), header.size())) return FrameRead::ended;
    // Same byte order back: 00 00 01 2C gives 256 + 44 = 300.
    const std::size_t length = std::size_t{header[0]} << 24 | std::size_t{header[1]} << 16 |
                               std::size_t{header[2]} << 8 | std::size_t{header[3]};
    // Checked before allocating, so an announced size never makes this reserve more than
    // max_bytes.
    if (length > max_bytes) return FrameRead::too_long;
    // Drops whatever `message` held. A zero length gives an empty frame, and receive_exactly
    // returns true at once.
    message.assign(length, '\0');
    return receive_exactly(socket, message.data(), message.size()) ? FrameRead::frame : FrameRead::ended;
}

std::string signal_name(int signal) {
#if defined(__GLIBC__)
    // sigabbrev_np gives the name without its "SIG" prefix, or null for a number it does not know.
    if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
#endif
    // Other C libraries and unknown numbers fall back to the number, e.g. "sinyal 9".
    return "sinyal " + std::to_string(signal);
}

CardHelperProcess::CardHelperProcess(const std::string& program, std::chrono::milliseconds idle_limit) {
    int ends[2];
    // SOCK_CLOEXEC keeps both ends out of any other program this process starts.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fail_to_start(program, errno);
    // Kept above the channel's number, so the dup2 below always makes a fresh descriptor.
    const int theirs = ::fcntl(ends[1], F_DUPFD_CLOEXEC, CARD_HELPER_CHANNEL_FD + 1);
    // Saved before close, which may overwrite errno.
    const int dup_error = errno;
    ::close(ends[1]);
    if (theirs < 0) {
        ::close(ends[0]);
        fail_to_start(program, dup_error);
    }

    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), STDERR_FILENO, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), theirs, CARD_HELPER_CHANNEL_FD);
#if defined(__GLIBC__)
    // Other helpers' sockets among them: a helper holding one would keep it from closing.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), CARD_HELPER_CHANNEL_FD + 1);
#endif
    // For example, a limit of 30 s becomes "--idle-ms=30000".
    std::string idle_argument = "--idle-ms=" + std::to_string(idle_limit.count());
    char* arguments[] = {const_cast<char*>(program.c_str()), idle_argument.data(), nullptr};
    const int error = ::posix_spawn(&pid_, program.c_str(), actions.get(), nullptr, arguments, environ);
    ::close(theirs);
    if (error != 0) {
        ::close(ends[0]);
        fail_to_start(program, error);
    }
    // Set only after a successful spawn; every failure path above has already closed ends[0].
    socket_ = ends[0];
}

CardHelperProcess::~CardHelperProcess() {
    ::close(socket_);
    if (!reaped_) {
        // Nothing of an idle helper is worth waiting for: its module is finalised.
        ::kill(pid_, SIGKILL);
        int status = 0;
        // The blocking wait collects the killed child so it does not linger as a zombie.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::optional<std::string> CardHelperProcess::exchange(std::string_view request, std::size_t max_answer_bytes) {
    // A failed send means the helper has gone, so no answer is awaited.
    if (!send_frame(socket_, request)) return std::nullopt;
    std::string answer;
    const FrameRead read = receive_frame(socket_, max_answer_bytes, answer);
    // Not an answer any more: the helper is stopped rather than read without end.
    if (read == FrameRead::too_long) ::kill(pid_, SIGKILL);
    if (read != FrameRead::frame) return std::nullopt;
    return answer;
}

bool CardHelperProcess::has_ended() {
    if (reaped_) return true;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, so only a return equal to pid_
    // counts as an end.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) reap(status);
    return reaped_;
}

std::string CardHelperProcess::wait_for_end() {
    if (!reaped_) {
        int status = 0;
        pid_t waited = -1;
        while ((waited = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        // A wait that fails for a reason other than EINTR is recorded as status 0, which reap
        // reads as exit code 0.
        reap(waited == pid_ ? status : 0);
    }
    if (exit_code_ < 0) return signal_name(signal_);
    return "çıkış kodu " + std::to_string(exit_code_);
}

void CardHelperProcess::reap(int status) noexcept {
    reaped_ = true;
    if (WIFSIGNALED(status)) {
        exit_code_ = -1;
        signal_ = WTERMSIG(status);
    } else {
        // A status that is neither an exit nor a signal counts as exit code 0.
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    }
}

}  // namespace dorvek::pkcs11
