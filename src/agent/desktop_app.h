#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/notices.h"
#include "common/pending_document.h"
#include "service/js_api.h"

namespace dorvek {

/// The service-object reference: empty until start-up has made the service object; written
/// once on the main thread before the bridge thread starts, only read afterwards.
extern std::shared_ptr<JSApi> global_app_api;

/// The Pending document, replaced whole by the bridge and the link intake.
extern PendingDocumentSlot global_pending_pdf;

/// Background mode: any argument exactly "--background", "-b" or "headless".
bool is_background_mode(const std::vector<std::string>& arguments);

/// The last-resort failure handler of the main thread: a critical line with the trace and
/// the failure dialog. The caller ends the process with a failure status afterwards.
void uncaught_exception_handler(Notices& notices, const std::string& kind, const std::string& failure_text,
                                const std::string& trace);

/// Ends the process at once with `status`: the log is flushed, nothing else runs.
[[noreturn]] void end_process_now(int status) noexcept;

/// The agent's main routine after the preparations: probe, service object, bridge thread,
/// start notice, menu-bar item. Returns only if the menu-bar loop returns.
int desktop_app_main(const std::vector<std::string>& arguments, Notices& notices);

}  // namespace dorvek
