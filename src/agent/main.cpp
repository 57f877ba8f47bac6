#include <csignal>
#include <string>
#include <vector>

#include "agent/desktop_app.h"
#include "agent/signing_components.h"
#include "common/app_paths.h"
#include "common/logging.h"
#include "common/traced_error.h"

int main(int argc, char** argv) {
    using namespace dorvek;
    // The log first; without it the agent runs on silently.
    setup_logging(executable_directory());
    // A closed standard output must not end the agent through SIGPIPE; the interrupt
    // keeps its default behaviour (no dialog, no critical line).
    std::signal(SIGPIPE, SIG_IGN);

    Notices notices(make_platform_notice_backend());
    try {
        // The web-view facility belongs to the host window (a separate program); the signing
        // components are linked in and only confirm themselves here.
        load_signing_components(notices);
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const int status = desktop_app_main(arguments, notices);
        end_process_now(status);
    } catch (...) {
        std::string kind = "unknown";
        try {
            throw;
        } catch (const std::exception& failure) {
            kind = failure_type_name(failure);
        } catch (...) {
        }
        uncaught_exception_handler(notices, kind, current_failure_text(), current_failure_trace());
        end_process_now(1);
    }
}
