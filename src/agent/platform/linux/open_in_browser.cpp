/*
 * Opens an address with the desktop's default handler through GIO; on failure the error object is
 * freed and nothing else happens.
 */
#include <gio/gio.h>

#include "agent/open_in_browser.h"

namespace dorvek {

void open_in_browser(const std::string& address) noexcept {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error) && error != nullptr) {
        g_error_free(error);
    }
}

}  // namespace dorvek
