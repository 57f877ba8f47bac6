#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace dorvek {

/// Escapes a text for use between double quotes in an AppleScript statement: backslashes
/// doubled, double quotes and line feeds written as \" and \n.
std::string applescript_escape(std::string_view text);

/// `display alert "<title>" message "<message>" as critical`
std::string error_dialog_statement(std::string_view title, std::string_view message);

/// `display dialog "<message>" with title "<title>" buttons {"Tamam"} default button "Tamam" with icon note`
std::string info_box_statement(std::string_view title, std::string_view message);

/// How notices reach the user on one platform. Every call blocks until the user has
/// dismissed the notice, reports nothing back and swallows its own failures.
class NoticeBackend {
public:
    virtual ~NoticeBackend() = default;
    virtual void show_error_dialog(const std::string& title, const std::string& message) = 0;
    virtual void show_info_box(const std::string& title, const std::string& message) = 0;
};

/// Runs `osascript -e <statement>` (found on PATH) and waits for it.
class OsascriptNoticeBackend final : public NoticeBackend {
public:
    void show_error_dialog(const std::string& title, const std::string& message) override;
    void show_info_box(const std::string& title, const std::string& message) override;
};

/// Systems with neither facility: notices show nothing and return at once.
class SilentNoticeBackend final : public NoticeBackend {
public:
    void show_error_dialog(const std::string&, const std::string&) override {}
    void show_info_box(const std::string&, const std::string&) override {}
};

/// The backend of the platform the agent was built for (osascript on macOS, a message box
/// for failures on Windows, nothing elsewhere).
std::unique_ptr<NoticeBackend> make_platform_notice_backend();

/// The agent's notices over an injected backend.
class Notices {
public:
    explicit Notices(std::unique_ptr<NoticeBackend> backend) : backend_(std::move(backend)) {}

    void show_gui_error_dialog(const std::string& error_title, const std::string& error_message) noexcept;
    void show_mac_info_box(const std::string& title, const std::string& message) noexcept;

private:
    std::unique_ptr<NoticeBackend> backend_;
};

}  // namespace dorvek
