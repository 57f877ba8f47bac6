/*
 * Shows the failure dialog on Windows as a blocking message box, after converting the UTF-8 texts
 * to UTF-16; information notices do nothing here.
 */
#include <windows.h>

#include <string>

#include "agent/notices.h"

namespace dorvek {
namespace {

// Makes two calls: the first measures the UTF-16 length and the second fills a string of exactly
// that size. An empty text, or one that fails to convert, gives length 0 and an empty result.
std::wstring widen(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

/// Windows shows the failure dialog as a message box; information notices are macOS only.
class MessageBoxNoticeBackend final : public NoticeBackend {
public:
    void show_error_dialog(const std::string& title, const std::string& message) override {
        MessageBoxW(nullptr, widen(message).c_str(), widen(title).c_str(), MB_OK | MB_ICONERROR);
    }
    void show_info_box(const std::string&, const std::string&) override {}
};

}  // namespace

std::unique_ptr<NoticeBackend> make_platform_notice_backend() {
    return std::make_unique<MessageBoxNoticeBackend>();
}

}  // namespace dorvek
