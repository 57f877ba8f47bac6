#include <gtest/gtest.h>

#include <thread>

#include "agent/desktop_app.h"
#include "bridge/reusable_tcp_server.h"
#include "common/logging.h"
#include "common/traced_error.h"
#include "support/agent_process.h"
#include "support/recording_notices.h"

namespace dorvek {
namespace {

using test::RecordingNotices;

/// Anything answering GET /status with 200 on 9095 counts as a running agent.
class OtherAgentOn9095 : public ::testing::Test {
protected:
    // server_ is declared before thread_, so it is fully built before the thread calls
    // serve_forever; swapping the member order would start the thread on an unbuilt server.
    OtherAgentOn9095()
        : server_("127.0.0.1", 9095,
                  [](const BridgeRequest&) {
                      return RoutedAnswer{BridgeAnswer{200, {}, "not even json"}, {}};
                  }),
          thread_([this] { server_.serve_forever(); }) {}
    // Stop first so serve_forever returns; joining first would hang.
    ~OtherAgentOn9095() override {
        server_.stop();
        thread_.join();
    }

private:
    ReusableTCPServer server_;
    std::thread thread_;
};

TEST_F(OtherAgentOn9095, AVisibleDuplicateShowsTheAlreadyActiveNoticeThenEndsWith0) {
    test::TempDir directory;
    // Logging must point at the temporary directory before desktop_app_main runs, or the log
    // checked below lands elsewhere.
    setup_logging(directory.path());
    std::vector<RecordingNotices::Shown> shown;
    Notices notices(std::make_unique<RecordingNotices>(shown));

    // A visible start finds the running service, shows exactly one info notice and returns 0
    // without serving.
    EXPECT_EQ(desktop_app_main({"--background=1"}, notices), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
              (RecordingNotices::Shown{
                  "info", "Dorvek E-İmza Aracı",
                  "🟢 Dorvek E-İmza Aracı Zaten Aktif\n\nPort 9095 arka plan servisi çalışmaktadır.\n\n"
                  "Servisi durdurmak için üst menü çubuğundaki (veya arka plandaki) simgeye tıklayıp 'Çıkış / "
                  "Kapat' seçeneğini kullanabilirsiniz."}));

    shown.clear();
    // A headless start shows no dialog and only logs that the service is already active.
    EXPECT_EQ(desktop_app_main({"headless"}, notices), 0);
    EXPECT_TRUE(shown.empty());
    const std::string log = test::read_file(directory.path() / LOG_FILE_NAME);
    EXPECT_NE(
        log.find("[INFO] desktop_app: Dorvek macOS E-İmza Arka Plan Servisi (127.0.0.1:9095) zaten aktif çalışıyor."),
        std::string::npos);
}

TEST(LastResortHandler, LogsTheTraceCriticallyAndShowsTheFailureDialog) {
    test::TempDir directory;
    setup_logging(directory.path());
    std::vector<RecordingNotices::Shown> shown;
    Notices notices(std::make_unique<RecordingNotices>(shown));
    try {
        throw TracedError("servis nesnesi oluşturulamadı");
    } catch (const std::exception& failure) {
        // The handler both writes the trace to the log at critical level and shows one error
        // dialog; the expected "#0" means trace_text must yield at least one frame.
        uncaught_exception_handler(notices, failure_type_name(failure), failure.what(), trace_text(failure));
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (RecordingNotices::Shown{"error", "Dorvek E-İmza Aracı Hata Uyarısı",
                                                 "Uygulama çalıştırılırken bir hata oluştu:\n\nservis nesnesi "
                                                 "oluşturulamadı\n\nAyrıntılı hata günlüğü 'desktop_app.log' "
                                                 "dosyasına kaydedildi."}));
    const std::string log = test::read_file(directory.path() / LOG_FILE_NAME);
    EXPECT_NE(log.find("[CRITICAL] desktop_app: Yakalanamayan Uygulama Hatası:\ndorvek::TracedError: servis nesnesi "
                       "oluşturulamadı\nStack (most recent call first):\n  #0 "),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace dorvek
