/*
 * Turns notice requests into AppleScript statements and runs them through osascript, and shields
 * callers from any backend failure. Texts are escaped by applescript_escape and built into a
 * display alert or display dialog statement, which run_osascript spawns and waits for. Notices
 * forwards each call to its injected backend and swallows whatever the backend throws.
 */
#include "agent/notices.h"

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace dorvek {
namespace {

// Spawns osascript with the whole statement as one argument, so no shell parses it. A spawn
// failure returns silently, and the wait repeats while a signal interrupts it, so the call blocks
// until the dialog is closed.
void run_osascript(const std::string& statement) {
    const std::string tool = "osascript";
    const std::string flag = "-e";
    std::array<char*, 4> argv{const_cast<char*>(tool.c_str()), const_cast<char*>(flag.c_str()),
                              const_cast<char*>(statement.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
    int status = 0;
    while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
    }
}

}  // namespace

// Backslashes are handled in the same pass as quotes, so an escape written here is never escaped
// again. For example, a"b becomes a\"b and a\b becomes a\\b. Carriage returns and other control
// characters pass unchanged.
std::string applescript_escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '"': escaped += "\\\""; break;
            case '\n': escaped += "\\n"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string error_dialog_statement(std::string_view title, std::string_view message) {
    return "display alert \"" + applescript_escape(title) + "\" message \"" + applescript_escape(message) +
           "\" as critical";
}

std::string info_box_statement(std::string_view title, std::string_view message) {
    return "display dialog \"" + applescript_escape(message) + "\" with title \"" + applescript_escape(title) +
           "\" buttons {\"Tamam\"} default button \"Tamam\" with icon note";
}

void OsascriptNoticeBackend::show_error_dialog(const std::string& title, const std::string& message) {
    run_osascript(error_dialog_statement(title, message));
}

void OsascriptNoticeBackend::show_info_box(const std::string& title, const std::string& message) {
    run_osascript(info_box_statement(title, message));
}

void Notices::show_gui_error_dialog(const std::string& error_title, const std::string& error_message) noexcept {
    try {
        backend_->show_error_dialog(error_title, error_message);
    } catch (...) {
        // A notice that cannot be shown is skipped; the caller goes on as if dismissed.
    }
}

void Notices::show_mac_info_box(const std::string& title, const std::string& message) noexcept {
    try {
        backend_->show_info_box(title, message);
    } catch (...) {
        // As above: silently skipped.
    }
}

}  // namespace dorvek
