/*
 * Holds the platform-independent parts of the menu-bar item: the six menu entries, the drawn icon
 * and the web centre address. Platform code builds its menu from the entries and draws the icon
 * through draw_tray_icon before showing it.
 */
#include "agent/tray_icon.h"

#include "common/app_version.h"
#include "common/build_config.h"

namespace dorvek {

// Entries with empty labels become separators. Only the two entries that carry actions are
// enabled, and the actions are moved into them.
std::vector<TrayMenuEntry> tray_menu_entries(std::function<void()> open_web, std::function<void()> exit_app) {
    return {
        {std::string("Dorvek E-İmza Aracı ") + DISPLAYED_VERSION_TEXT, false, {}},
        {"🟢 Servis Aktif (Port 9095)", false, {}},
        {"", false, {}},
        {"🌐 Web E-İmza Merkezini Aç", true, std::move(open_web)},
        {"", false, {}},
        {"❌ Çıkış / Kapat", true, std::move(exit_app)},
    };
}

CairoSurface draw_tray_icon() {
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, TRAY_ICON_SIZE, TRAY_ICON_SIZE),
                         &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw TrayError("İkon yüzeyi oluşturulamadı.");
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);

    // A new image surface is fully transparent. The ellipse's bounding box runs from
    // (4, 4) to (60, 60); the outline is drawn inside it so the box is the outer edge.
    constexpr double outline_width = 3.0;
    // The circle is centred at (32, 32) with radius 26.5. Half of the 3-pixel line falls outside
    // the path, so the outline reaches 28 from the centre, spanning 4 to 60.
    cairo_arc(cr.get(), 32.0, 32.0, 28.0 - outline_width / 2.0, 0.0, 2.0 * 3.14159265358979323846);
    cairo_set_source_rgb(cr.get(), 0x10 / 255.0, 0xb9 / 255.0, 0x81 / 255.0);
    // fill_preserve keeps the circle path, so the stroke that follows draws the outline on the
    // same path.
    cairo_fill_preserve(cr.get());
    cairo_set_source_rgb(cr.get(), 0x05 / 255.0, 0x96 / 255.0, 0x69 / 255.0);
    cairo_set_line_width(cr.get(), outline_width);
    cairo_stroke(cr.get());

    // The letter's top-left corner at (22, 14).
    cairo_select_font_face(cr.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr.get(), 36.0);
    cairo_text_extents_t extents{};
    cairo_text_extents(cr.get(), "E", &extents);
    // Subtracting the glyph's bearings puts its inked top-left corner, rather than the text
    // origin, at (22, 14).
    cairo_move_to(cr.get(), 22.0 - extents.x_bearing, 14.0 - extents.y_bearing);
    cairo_set_source_rgb(cr.get(), 1.0, 1.0, 1.0);
    cairo_show_text(cr.get(), "E");
    cairo_surface_flush(surface.get());
    // Errors stay recorded in the context, so this one check after all drawing catches any failed
    // step.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) throw TrayError("İkon çizilemedi.");
    return surface;
}

std::string web_centre_address() {
    return std::string(DORVEK_MAKER_WEB_ADDRESS) + "/projects/e-imza-merkezi/";
}

}  // namespace dorvek
