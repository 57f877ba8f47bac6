#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "service/host_window.h"

namespace dorvek {

/// The desktop page's window as the service object sees it. Every call may come from any
/// thread: the work is handed to the GTK main loop, and the dialogs wait for the user's
/// answer there.
class GtkHostWindow final : public HostWindow {
public:
    GtkHostWindow(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {}

    void evaluate_script(const std::string& statement) override;
    nlohmann::json open_dialog(const std::vector<std::string>& filters) override;
    nlohmann::json save_dialog(const std::string& suggested_name, const std::vector<std::string>& filters) override;

private:
    GtkWindow* window_;
    WebKitWebView* view_;
};

/// "PDF Belgeleri (*.pdf)" -> a filter named so that takes "*.pdf".
GtkFileFilter* file_filter_from_text(const std::string& text);

}  // namespace dorvek
