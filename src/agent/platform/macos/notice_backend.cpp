/*
 * On macOS, notices are shown as osascript dialogs.
 */
#include "agent/notices.h"

namespace dorvek {

std::unique_ptr<NoticeBackend> make_platform_notice_backend() {
    return std::make_unique<OsascriptNoticeBackend>();
}

}  // namespace dorvek
