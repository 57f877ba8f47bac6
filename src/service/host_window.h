#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dorvek {

/// The file-type filters of every dialog, in order.
inline const std::vector<std::string> PDF_DIALOG_FILTERS{"PDF Belgeleri (*.pdf)", "Tüm Dosyalar (*.*)"};

/// A window that shows the desktop page. A host attaches one with JSApi::set_window;
/// tests attach a stand-in.
class HostWindow {
public:
    virtual ~HostWindow() = default;

    /// Runs one script statement in the page; does not wait for the page.
    virtual void evaluate_script(const std::string& statement) = 0;

    /// A native open dialog for one file: null or empty when cancelled, else a list of paths.
    virtual nlohmann::json open_dialog(const std::vector<std::string>& filters) = 0;

    /// A native save dialog: null or empty when cancelled, else a path or a list of paths.
    virtual nlohmann::json save_dialog(const std::string& suggested_name, const std::vector<std::string>& filters) = 0;
};

}  // namespace dorvek
