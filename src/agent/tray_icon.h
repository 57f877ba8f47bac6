#pragma once

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/traced_error.h"

namespace dorvek {

/// Thrown when the menu-bar item cannot be started (no display, no status-item facility).
class TrayError : public TracedError {
public:
    using TracedError::TracedError;
};

inline constexpr const char* TRAY_ITEM_IDENTIFIER = "dorvek_eimza";
inline constexpr const char* TRAY_TOOLTIP = "Dorvek E-İmza Aracı (Port 9095 - Aktif)";
inline constexpr int TRAY_ICON_SIZE = 64;

/// One entry of the item's menu; an entry without label is a separator.
struct TrayMenuEntry {
    std::string label;
    bool enabled = false;
    std::function<void()> action;
};

/// The six entries, in order: two disabled texts, the web centre, the exit.
std::vector<TrayMenuEntry> tray_menu_entries(std::function<void()> open_web, std::function<void()> exit_app);

using CairoSurface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

/// The 64 x 64 RGBA icon: a green filled circle with a darker outline and a white "E".
CairoSurface draw_tray_icon();

/// The address of the maker's web e-signature centre.
std::string web_centre_address();

/// Shows the menu-bar item and runs its loop on the calling thread; returns only when the
/// item is stopped. Throws TrayError when the facility cannot start.
void start_tray_icon(const std::vector<TrayMenuEntry>& entries);

/// Takes the item out of the menu bar (from inside a menu action).
void stop_tray_icon() noexcept;

}  // namespace dorvek
