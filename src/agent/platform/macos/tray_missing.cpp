#include "agent/tray_icon.h"

namespace dorvek {

// No status-item implementation on this platform yet: start-up logs the warning and the
// bridge serves on.
void start_tray_icon(const std::vector<TrayMenuEntry>&) {
    throw TrayError("Durum çubuğu öğesi bu platformda henüz yok.");
}
void stop_tray_icon() noexcept {}

}  // namespace dorvek
