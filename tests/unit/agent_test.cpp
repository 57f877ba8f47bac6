#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "agent/desktop_app.h"
#include "agent/notices.h"
#include "agent/single_instance.h"
#include "agent/tray_icon.h"
#include "bridge/reusable_tcp_server.h"
#include "support/agent_process.h"

namespace dorvek {
namespace {

/// Puts a stand-in `osascript` first on PATH that records its arguments, one file per run.
class StandInOsascript : public ::testing::Test {
protected:
    void SetUp() override {
        const auto tool = directory_.path() / "osascript";
        // The script numbers each run by counting the run- files already in the directory. It
        // writes every argument followed by a NUL byte, so arguments with newlines or quotes
        // survive unchanged.
        std::ofstream(tool) << "#!/bin/sh\n"
                               "n=$(ls \""
                            << directory_.path().string()
                            << "\" | grep -c '^run-')\n"
                               "printf '%s\\0' \"$@\" > \""
                            << directory_.path().string() << "/run-$n\"\n";
        // owner_all makes the script executable, otherwise the PATH lookup would skip it.
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
        saved_path_ = std::getenv("PATH");
        setenv("PATH", (directory_.path().string() + ":" + saved_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

    /// The arguments of the n-th run.
    std::vector<std::string> run_arguments(int n) const {
        const std::string raw = test::read_file(directory_.path() / ("run-" + std::to_string(n)));
        std::vector<std::string> arguments;
        for (std::size_t start = 0; start < raw.size();) {
            // Every argument ends with a NUL, so the last one stops at the final byte and start
            // then equals the size, ending the loop.
            const auto end = raw.find('\0', start);
            arguments.push_back(raw.substr(start, end - start));
            start = end + 1;
        }
        return arguments;
    }

private:
    test::TempDir directory_;
    std::string saved_path_;
};

TEST_F(StandInOsascript, NoticesRunOneEscapedStatementEach) {
    Notices notices(std::make_unique<OsascriptNoticeBackend>());
    notices.show_gui_error_dialog("Başlık \"1\"", "Satır 1\nC:\\yol \"x\"\n\nSon");
    notices.show_mac_info_box("Dorvek E-İmza Aracı", "🟢 Bir\n\nİki\n\nÜç");
    // Run 0 is the error alert and run 1 the info dialog, in call order. Quotes, backslashes and
    // line feeds appear escaped inside a single -e statement.
    EXPECT_EQ(run_arguments(0),
              (std::vector<std::string>{
                  "-e", R"(display alert "Başlık \"1\"" message "Satır 1\nC:\\yol \"x\"\n\nSon" as critical)"}));
    EXPECT_EQ(run_arguments(1),
              (std::vector<std::string>{
                  "-e",
                  "display dialog \"🟢 Bir\\n\\nİki\\n\\nÜç\" with title \"Dorvek E-İmza Aracı\" "
                  "buttons {\"Tamam\"} default button \"Tamam\" with icon note"}));
}

TEST(Notices, AMissingToolIsSkippedSilently) {
    const std::string saved = std::getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    Notices notices(std::make_unique<OsascriptNoticeBackend>());
    // The test passes as long as nothing throws or crashes when no osascript can be found.
    notices.show_gui_error_dialog("a", "b");
    notices.show_mac_info_box("a", "b");
    setenv("PATH", saved.c_str(), 1);
}

TEST(AppleScriptEscape, EscapesBackslashFirstThenQuotesThenLineFeeds) {
    // The backslash is escaped first, so the backslashes added for quotes and line feeds are not
    // doubled again: a\"b, line feed, c becomes a\\\"b\nc.
    EXPECT_EQ(applescript_escape("a\\\"b\nc"), "a\\\\\\\"b\\nc");
    EXPECT_EQ(applescript_escape("\\n"), "\\\\n");  // a literal backslash-n stays two characters
}

TEST(BackgroundMode, OnlyWholeArgumentsCount) {
    EXPECT_TRUE(is_background_mode({"-b"}));
    // An argument counts in any position, but only as an exact match.
    EXPECT_TRUE(is_background_mode({"x", "headless"}));
    EXPECT_TRUE(is_background_mode({"--background"}));
    EXPECT_FALSE(is_background_mode({"--background=1"}));
    EXPECT_FALSE(is_background_mode({"-B", "Headless", "--b"}));
    EXPECT_FALSE(is_background_mode({}));
}

TEST(TrayIcon, DrawsTheGreenCircleWithOutlineAndAWhiteLetter) {
    const CairoSurface icon = draw_tray_icon();
    ASSERT_EQ(cairo_image_surface_get_width(icon.get()), 64);
    const unsigned char* data = cairo_image_surface_get_data(icon.get());
    const int stride = cairo_image_surface_get_stride(icon.get());
    const auto pixel = [&](int x, int y) {  // ARGB32, native endian: B G R A in memory here
        const unsigned char* p = data + y * stride + x * 4;
        return std::array<int, 4>{p[2], p[1], p[0], p[3]};
    };
    EXPECT_EQ(pixel(0, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(63, 63), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(10, 32), (std::array<int, 4>{0x10, 0xb9, 0x81, 255}));  // fill, left of the letter
    EXPECT_EQ(pixel(5, 32), (std::array<int, 4>{0x05, 0x96, 0x69, 255}));   // outline
    int white = 0;
    for (int y = 14; y < 50; ++y)
        for (int x = 22; x < 50; ++x) white += pixel(x, y) == std::array<int, 4>{255, 255, 255, 255};
    EXPECT_GT(white, 100);
}

TEST(TrayMenu, HasSixEntriesWithOnlyTheWebCentreAndExitEnabled) {
    int opened = 0;
    const auto entries = tray_menu_entries([&] { ++opened; }, [] {});
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].label, "Dorvek E-İmza Aracı v2.9.4");
    EXPECT_EQ(entries[1].label, "🟢 Servis Aktif (Port 9095)");
    EXPECT_TRUE(entries[2].label.empty());
    EXPECT_EQ(entries[5].label, "❌ Çıkış / Kapat");
    // The title and status lines have neither an enabled state nor an action.
    for (int i : {0, 1}) EXPECT_FALSE(entries[i].enabled || entries[i].action);
    // Entry 3 calls the first callback, the one that counts opens.
    entries[3].action();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(web_centre_address().ends_with("/projects/e-imza-merkezi/"));
}

TEST(SingleInstanceProbe, AnswersTrueOnlyFor200WithinTheTimeOut) {
    // Each status gets its own server and serving thread, both torn down before the next status.
    for (const unsigned status : {200u, 404u}) {
        ReusableTCPServer server("127.0.0.1", 0, [status](const BridgeRequest& r) {
            EXPECT_EQ(r.header("User-Agent"), "Dorvek-Check");
            return RoutedAnswer{BridgeAnswer{status, {}, "x"}, {}};
        });
        std::thread serving([&] { server.serve_forever(); });
        EXPECT_EQ(is_agent_already_running(server.port()), status == 200);
        server.stop();
        serving.join();
    }
    // A listener that never answers: given up after about 1.5 s.
    ReusableTCPServer silent("127.0.0.1", 0, [](const BridgeRequest&) { return RoutedAnswer{}; });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(is_agent_already_running(silent.port()));  // accepted by the kernel, never served
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    // Expects a refused connection on port 1.
    EXPECT_FALSE(is_agent_already_running(1));  // nothing listens
}

}  // namespace
}  // namespace dorvek
