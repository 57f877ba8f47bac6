/*
 * Shows the menu-bar item on Linux as an application indicator with a GTK menu, and runs the GTK
 * loop until the item is stopped. start_tray_icon initialises GTK, writes the drawn icon to a PNG
 * file and builds one menu item per entry, connecting actions through run_entry_action; it then
 * blocks in gtk_main. stop_tray_icon, called from a menu action, makes the indicator passive and
 * leaves that loop. The indicator pointer is the state the two share.
 */
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "agent/tray_icon.h"

namespace dorvek {
namespace {

AppIndicator* global_tray_indicator = nullptr;

// The pointer is the address of an element of the vector given to start_tray_icon, so that vector
// must outlive the GTK loop.
void run_entry_action(GtkMenuItem*, gpointer entry) {
    const auto& action = static_cast<const TrayMenuEntry*>(entry)->action;
    if (action) action();
}

/// The indicator takes its image from a file: the icon is written once per start into a
/// private directory of this user.
std::filesystem::path write_icon_file() {
    const char* runtime = g_get_user_runtime_dir();
    const std::filesystem::path directory = std::filesystem::path(runtime != nullptr ? runtime : g_get_tmp_dir()) /
                                            ("dorvek-agent-" + std::to_string(getuid()));
    // create_directories throws on failure, and the mode is reset to owner-only even when the
    // directory already existed.
    std::filesystem::create_directories(directory);
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
    const auto path = directory / "tray-icon.png";
    const CairoSurface icon = draw_tray_icon();
    if (cairo_surface_write_to_png(icon.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
        throw TrayError("İkon dosyası yazılamadı: " + path.string());
    }
    return path;
}

}  // namespace

void start_tray_icon(const std::vector<TrayMenuEntry>& entries) {
    // gtk_init_check returns false instead of ending the process when there is no display; that
    // case becomes a TrayError.
    if (!gtk_init_check(nullptr, nullptr)) {
        throw TrayError("Grafik oturumu bulunamadı (GTK başlatılamadı).");
    }
    const std::filesystem::path icon = write_icon_file();

    GtkWidget* menu = gtk_menu_new();
    for (const TrayMenuEntry& entry : entries) {
        GtkWidget* item =
            entry.label.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.label.c_str());
        gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
        if (entry.action) {
            g_signal_connect(item, "activate", G_CALLBACK(run_entry_action), const_cast<TrayMenuEntry*>(&entry));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);

    global_tray_indicator =
        app_indicator_new(TRAY_ITEM_IDENTIFIER, icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (global_tray_indicator == nullptr) throw TrayError("Durum simgesi oluşturulamadı.");
    app_indicator_set_title(global_tray_indicator, TRAY_TOOLTIP);
    app_indicator_set_menu(global_tray_indicator, GTK_MENU(menu));
    app_indicator_set_status(global_tray_indicator, APP_INDICATOR_STATUS_ACTIVE);
    gtk_main();
}

void stop_tray_icon() noexcept {
    if (global_tray_indicator != nullptr) {
        app_indicator_set_status(global_tray_indicator, APP_INDICATOR_STATUS_PASSIVE);
    }
    // Quits only while gtk_main is running, so a stop before the loop starts or after it ends does
    // nothing.
    if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace dorvek
