#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <string>

namespace dorvek {

inline constexpr const char* LOG_FILE_NAME = "desktop_app.log";

/// The three loggers of the agent.
inline constexpr const char* LOGGER_APP = "desktop_app";
inline constexpr const char* LOGGER_SIGNER = "mac_pades_signer";
inline constexpr const char* LOGGER_PKCS11 = "pkcs11_handler";

/// Sets up the process-wide log: threshold INFO, every line flushed at once, written
/// (appended, UTF-8) to `log_directory`/desktop_app.log and echoed to standard output.
/// Returns false when the file cannot be opened; the loggers then write nowhere.
bool setup_logging(const std::filesystem::path& log_directory);

/// One of the named loggers; usable before and without setup (it then writes nowhere).
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

/// Logs `message` at `level`, followed on the next lines by the trace of the failure
/// being handled. Call only inside a catch block.
void log_current_failure(spdlog::logger& logger, spdlog::level::level_enum level, const std::string& message);

/// Writes everything buffered; called before the process ends at once.
void flush_logs() noexcept;

}  // namespace dorvek
