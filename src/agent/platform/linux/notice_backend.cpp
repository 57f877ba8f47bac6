#include "agent/notices.h"

namespace dorvek {

// Linux has neither notice: the agent's notices are macOS dialogs and a Windows failure box.
std::unique_ptr<NoticeBackend> make_platform_notice_backend() {
    return std::make_unique<SilentNoticeBackend>();
}

}  // namespace dorvek
