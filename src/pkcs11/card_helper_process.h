#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace dorvek::pkcs11 {

/// One running card helper and the socket to it. The helper answers one framed request
/// after the other (4-byte big-endian length, then the bytes) until its socket closes or it
/// has waited too long for the next one. Destroying the object ends the process.
class CardHelperProcess {
public:
    /// Starts `program` with its end of a socket pair as descriptor 3 (standard output goes
    /// to standard error, standard input reads nothing, no other descriptor of this process
    /// is inherited); it ends after `idle_limit` without a request. Throws ModuleLoadError
    /// when it cannot be started.
    CardHelperProcess(const std::string& program, std::chrono::milliseconds idle_limit);
    ~CardHelperProcess();
    CardHelperProcess(const CardHelperProcess&) = delete;
    CardHelperProcess& operator=(const CardHelperProcess&) = delete;

    /// Sends one request and reads its answer; nothing when the helper ended first (or sent
    /// more than `max_answer_bytes`, which ends it).
    std::optional<std::string> exchange(std::string_view request, std::size_t max_answer_bytes);

    /// Whether the process has ended by now (it is then reaped).
    bool has_ended();

    /// Waits for the process to end and tells how: "SIGSEGV", or "çıkış kodu N".
    std::string wait_for_end();

    /// Whether it ended by exit code 0: the helper does so only while waiting for a request.
    bool ended_idle() const noexcept { return reaped_ && exit_code_ == 0; }

private:
    void reap(int status) noexcept;

    pid_t pid_ = -1;
    int socket_ = -1;
    bool reaped_ = false;
    int exit_code_ = -1;  // -1 when ended by a signal
    int signal_ = 0;
};

/// Sends one message as a frame: its length in 4 big-endian bytes, then the bytes. False
/// when the other end has gone.
bool send_frame(int socket, std::string_view message);

enum class FrameRead { frame, ended, too_long };

/// Receives one frame into `message`: `ended` when the stream ends (or fails) first,
/// `too_long` when the frame announces more than `max_bytes` (nothing more is read).
FrameRead receive_frame(int socket, std::size_t max_bytes, std::string& message);

/// "SIGSEGV", "SIGABRT", …
std::string signal_name(int signal);

}  // namespace dorvek::pkcs11
