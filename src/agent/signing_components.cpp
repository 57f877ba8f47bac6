/*
 * Loads the signing platform at start-up and turns any failure into a critical log line and a
 * failure dialog, so start-up goes on.
 */
#include "agent/signing_components.h"

#include "common/logging.h"
#include "common/traced_error.h"
#include "signer/signing_platform.h"

namespace dorvek {

void load_signing_components(Notices& notices) {
    try {
        signer::load_signing_platform();
#if defined(__APPLE__)
        get_logger(LOGGER_APP)->info("macOS izolasyon modülleri (mac_pades_signer, mac_pkcs11_handler) yüklendi.");
#endif
    } catch (...) {
        // The failure text is read once and used for both the log line and the dialog.
        const std::string failure = current_failure_text();
        log_current_failure(*get_logger(LOGGER_APP), spdlog::level::critical,
                            "E-İmza alt modülleri yüklenemedi: " + failure);
        notices.show_gui_error_dialog("E-İmza Aracı Alt Modül Hatası", "E-İmza kütüphaneleri yüklenemedi:\n" + failure);
    }
}

}  // namespace dorvek
