/*
 * Starts the desktop agent, or leaves at once with status 0 when an agent already answers on the
 * bridge port. Otherwise it creates the shared JSApi, starts the HTTP bridge and the Demo
 * identity's key on detached threads, shows a start notice unless the arguments ask for background
 * mode, and then gives the main thread to the menu-bar item. The bridge reaches global_app_api and
 * global_pending_pdf only through the one static BridgeContext, so both must be set before
 * run_bridge starts. A stop request and the quit entry both end the process through
 * end_process_now.
 */
#include "agent/desktop_app.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "agent/open_in_browser.h"
#include "agent/single_instance.h"
#include "agent/tray_icon.h"
#include "bridge/reusable_tcp_server.h"
#include "common/base64.h"
#include "common/build_config.h"
#include "common/http_client.h"
#include "common/logging.h"
#include "signer/demo_identity.h"

namespace dorvek {

// Written once in desktop_app_main before the bridge thread starts, then only read by the
// context's service callback.
std::shared_ptr<JSApi> global_app_api;
PendingDocumentSlot global_pending_pdf;

namespace {

constexpr const char* NOTICE_TITLE = "Dorvek E-İmza Aracı";

std::string three_paragraphs(const std::string& first, const std::string& second, const std::string& third) {
    return first + "\n\n" + second + "\n\n" + third;
}

BridgeContext& bridge_context() {
    // A function-local static, built on the first call, so every handler gets the same context and
    // the same pointer to global_pending_pdf.
    static BridgeContext context{
        .service = [] { return global_app_api; },
        .pending_document = &global_pending_pdf,
        .download_document =
            [](const std::string& url) {
                HttpGetOptions options;
                options.user_agent = "Dorvek-Agent/2.8";
                options.timeout = std::chrono::seconds(15);
                return http_get(url, options).body;
            },
        .request_stop =
            [] {
                // request_stop returns at once; the process ends 300 ms later on a detached
                // thread, which leaves the bridge that time to send its answer.
                std::thread([] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    end_process_now(0);
                }).detach();
            },
        .access = BridgeAccessPolicy(DORVEK_MAKER_WEB_ADDRESS, BRIDGE_PORT),
    };
    return context;
}

/// The bridge thread's body: bind, say so, serve until the process ends.
void run_bridge() noexcept {
    const auto log = get_logger(LOGGER_APP);
    // A bind failure, such as the port already being taken, lands here and is only logged;
    // noexcept means nothing may leave the thread's body.
    try {
        LocalHTTPBridgeHandler handler(bridge_context());
        ReusableTCPServer server("127.0.0.1", BRIDGE_PORT,
                                 [&handler](BridgeRequest& request) { return handler.handle(request); });
        log->info("macOS E-İmza Arka Plan Servisi (127.0.0.1:9095) aktif. İstekler dinleniyor...");
        server.serve_forever();
    } catch (...) {
        log->error("macOS HTTP Bridge Port 9095 hatası: {}", current_failure_text());
    }
}

[[noreturn]] void run_menu_bar_item() {
    // If start_tray_icon returns, the process ends with 0; if it throws, the loop below keeps the
    // process alive.
    try {
        start_tray_icon(tray_menu_entries([] { open_in_browser(web_centre_address()); },
                                          [] {
                                              stop_tray_icon();
                                              end_process_now(0);
                                          }));
        end_process_now(0);
    } catch (...) {
        get_logger(LOGGER_APP)->warn("macOS menü çubuğu ikonu başlatılamadı: {}", current_failure_text());
    }
    // Without an item the main thread only keeps the process alive; the bridge serves on.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(3600));
}

}  // namespace

bool is_background_mode(const std::vector<std::string>& arguments) {
    // Any one of the three flags is enough: {"app", "headless"} gives true.
    return std::ranges::any_of(arguments, [](const std::string& argument) {
        return argument == "--background" || argument == "-b" || argument == "headless";
    });
}

void uncaught_exception_handler(Notices& notices, const std::string& kind, const std::string& failure_text,
                                const std::string& trace) {
    (void)kind;  // part of the trace text already
    get_logger(LOGGER_APP)->critical("Yakalanamayan Uygulama Hatası:\n{}", trace);
    notices.show_gui_error_dialog("Dorvek E-İmza Aracı Hata Uyarısı",
                                  three_paragraphs("Uygulama çalıştırılırken bir hata oluştu:", failure_text,
                                                   "Ayrıntılı hata günlüğü 'desktop_app.log' dosyasına kaydedildi."));
}

// _Exit runs no atexit handlers and no static destructors, so logs and stdout are flushed first;
// detached threads end with the process.
void end_process_now(int status) noexcept {
    flush_logs();
    std::fflush(stdout);
    std::_Exit(status);
}

int desktop_app_main(const std::vector<std::string>& arguments, Notices& notices) {
    const auto log = get_logger(LOGGER_APP);
    const bool background = is_background_mode(arguments);

    // An answer on the port means another instance serves it; this one starts nothing and shows a
    // notice only in the foreground.
    if (is_agent_already_running(BRIDGE_PORT)) {
        log->info("Dorvek macOS E-İmza Arka Plan Servisi (127.0.0.1:9095) zaten aktif çalışıyor.");
        if (!background) {
            notices.show_mac_info_box(
                NOTICE_TITLE,
                three_paragraphs("🟢 Dorvek E-İmza Aracı Zaten Aktif", "Port 9095 arka plan servisi çalışmaktadır.",
                                 "Servisi durdurmak için üst menü çubuğundaki (veya arka plandaki) "
                                 "simgeye tıklayıp 'Çıkış / Kapat' seçeneğini kullanabilirsiniz."));
        }
        return 0;
    }
    log->info("Dorvek macOS E-İmza Arka Plan Servisi (v2.9.4) başlatılıyor...");

    // The driver scan runs here, once. A failure goes to the last-resort handler.
    global_app_api = std::make_shared<JSApi>(global_pending_pdf);

    // The bridge reads global_app_api without a lock: it is written before the thread starts.
    std::thread(run_bridge).detach();
    // The Demo identity's key takes a few hundred milliseconds to make; made now, the first
    // signing request without a card does not wait for it.
    std::thread([] { signer::demo_identity(); }).detach();

    // In background mode no box opens, so nothing here waits for a user.
    if (!background) {
        notices.show_mac_info_box(NOTICE_TITLE,
                                  three_paragraphs("🟢 Dorvek E-İmza Aracı Başlatıldı",
                                                   "Port 9095 arka plan servisi aktif olarak çalışıyor.",
                                                   "Servisi durdurmak için üst menü çubuğundaki (sağ üstteki) simgeye "
                                                   "tıklayıp 'Çıkış / Kapat' seçeneğini kullanabilirsiniz."));
    }
    // Never returns, so the process ends only through end_process_now.
    run_menu_bar_item();
}

}  // namespace dorvek
