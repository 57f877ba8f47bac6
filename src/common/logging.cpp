/*
 * Builds the agent's spdlog loggers: the three named loggers share one sink set (the log file
 * appended to, plus an echo on standard output), one line pattern and a custom flag for level
 * names. A mutex serialises setup_logging and get_logger, so a lookup never races with loggers
 * being replaced. A logger asked for before setup is registered with no sinks. setup_logging later
 * drops and re-registers only the three named ones, and a shared_ptr taken earlier keeps pointing
 * at the old silent logger.
 */
#include "common/logging.h"

#include <spdlog/details/registry.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <array>
#include <mutex>
#include <vector>

#include "common/traced_error.h"

namespace dorvek {
namespace {

/// Level names as the log shows them: INFO, WARNING, ERROR, CRITICAL (DEBUG below).
class LevelNameFlag final : public spdlog::custom_flag_formatter {
public:
    // Fills the %* flag of the pattern with the level's display name.
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        const std::string_view name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog copies formatters for its sinks and needs this to duplicate the flag.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }

private:
    static std::string_view level_name(spdlog::level::level_enum level) {
        switch (level) {
            case spdlog::level::trace:
            case spdlog::level::debug: return "DEBUG";
            case spdlog::level::info: return "INFO";
            case spdlog::level::warn: return "WARNING";
            case spdlog::level::err: return "ERROR";
            case spdlog::level::critical: return "CRITICAL";
            // The off level and any other value fall through to NOTSET.
            default: return "NOTSET";
        }
    }
};

constexpr std::array LOGGER_NAMES{LOGGER_APP, LOGGER_SIGNER, LOGGER_PKCS11};

std::mutex& loggers_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<spdlog::logger> make_logger(const std::string& name, const std::vector<spdlog::sink_ptr>& sinks) {
    auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::info);
    // A trace threshold means every message, whatever its level, is flushed as soon as it is
    // logged.
    logger->flush_on(spdlog::level::trace);
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // Each line has date and time with milliseconds after a comma, the level name in brackets, the
    // logger name, then the message.
    formatter->add_flag<LevelNameFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e [%*] %n: %v");
    logger->set_formatter(std::move(formatter));
    return logger;
}

}  // namespace

bool setup_logging(const std::filesystem::path& log_directory) {
    std::vector<spdlog::sink_ptr> sinks;
    bool complete = true;
    try {
        // The file sink throws when the file cannot be opened; truncate=false keeps earlier
        // contents.
        sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>((log_directory / LOG_FILE_NAME).string(),
                                                                            /*truncate=*/false));
        sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    } catch (...) {
        // Without the file there is no log at all, not even the echo.
        sinks.clear();
        complete = false;
    }
    const std::lock_guard lock(loggers_mutex());
    for (const char* name : LOGGER_NAMES) {
        // The old logger is dropped first, because spdlog refuses to register a name that already
        // exists.
        spdlog::drop(name);
        spdlog::register_logger(make_logger(name, sinks));
    }
    return complete;
}

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
    const std::lock_guard lock(loggers_mutex());
    if (auto existing = spdlog::get(name)) return existing;
    // Registering the silent logger makes later calls return the same object.
    auto silent = make_logger(name, {});
    spdlog::register_logger(silent);
    return silent;
}

void log_current_failure(spdlog::logger& logger, spdlog::level::level_enum level, const std::string& message) {
    // current_failure_trace rethrows the active exception, so calling this with none being handled
    // ends the process.
    logger.log(level, "{}\n{}", message, current_failure_trace());
}

void flush_logs() noexcept {
    try {
        spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    } catch (...) {
        // Nothing more can be done when the log itself fails at the very end.
    }
}

}  // namespace dorvek
