// The host window under Xvfb: it shows the page, and a document link's download is pushed
// to the page and drawn.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "bridge/reusable_tcp_server.h"
#include "support/agent_process.h"
#include "support/pdf_builder.h"
#include "support/tools.h"

namespace dorvek {
namespace {

using namespace std::chrono_literals;

/// An Xvfb server on a display number of its own, stopped with the test.
class VirtualDisplay {
public:
    VirtualDisplay() {
        // Picks the first display number from 140 to 199 that has neither a socket nor a lock
        // file, so a display already in use is skipped.
        for (int number = 140; number < 200; ++number) {
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
                continue;
            }
            name_ = ":" + std::to_string(number);
            break;
        }
        // Runs Xvfb with one 1280x820 screen in 24-bit colour and no TCP listener.
        server_.emplace("/usr/bin/Xvfb",
                        std::vector<std::string>{name_, "-screen", "0", "1280x820x24", "-nolisten", "tcp"});
        const auto socket = "/tmp/.X11-unix/X" + name_.substr(1);
        // Waits up to 5 s, 100 tries of 50 ms, for the display's socket to appear.
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::optional<test::AgentProcess> server_;
};

struct Pixel {
    int r, g, b;
};

/// The whole screen, read through GDK.
class Screenshot {
public:
    explicit Screenshot(GdkDisplay* display) {
        GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
        pixbuf_ = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    }
    ~Screenshot() {
        if (pixbuf_ != nullptr) g_object_unref(pixbuf_);
    }
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;

    Pixel at(int x, int y) const {
        // Offsets the row by the rowstride, then the pixel by the channel count; the first three
        // channels are red, green and blue.
        const guchar* row = gdk_pixbuf_get_pixels(pixbuf_) + y * gdk_pixbuf_get_rowstride(pixbuf_);
        const guchar* p = row + x * gdk_pixbuf_get_n_channels(pixbuf_);
        return {p[0], p[1], p[2]};
    }
    /// Share of white pixels in a rectangle, sampled every 4 pixels.
    double white_share(int x0, int y0, int x1, int y1) const {
        int white = 0, all = 0;
        for (int y = y0; y < y1; y += 4) {
            for (int x = x0; x < x1; x += 4) {
                const Pixel p = at(x, y);
                // A pixel counts as white when all three channels exceed 240.
                white += p.r > 240 && p.g > 240 && p.b > 240;
                ++all;
            }
        }
        // The share is taken over sampled points only, not over every pixel in the rectangle.
        return static_cast<double>(white) / all;
    }
    void save(const std::filesystem::path& path) const {
        gdk_pixbuf_save(pixbuf_, path.c_str(), "png", nullptr, nullptr);
    }

private:
    GdkPixbuf* pixbuf_ = nullptr;
};

TEST(DesktopHost, ShowsThePageAndDrawsADocumentPushedFromALink) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const std::string document = test::simple_pdf(2);
    // Answers every request with the same two-page PDF, on a free port the system picks because
    // port 0 is given.
    ReusableTCPServer server("127.0.0.1", 0, [&](BridgeRequest&) {
        return RoutedAnswer{BridgeAnswer{200, {{"Content-Type", "application/pdf"}}, document}, {}};
    });
    std::thread serving([&] { server.serve_forever(); });

    VirtualDisplay display;
    setenv("DISPLAY", display.name().c_str(), 1);
    // The host starts with a link whose doc_url points at the local server, so it must download
    // the document and show it.
    test::AgentProcess host(DORVEK_DESKTOP_BINARY, {"dorvek-signer://o?doc_url=http://127.0.0.1:" +
                                                    std::to_string(server.port()) + "/belge.pdf&doc_name=belge.pdf"});
    GdkDisplay* screen = gdk_display_open(display.name().c_str());
    ASSERT_NE(screen, nullptr);

    // The page is up when the sidebar's dark blue stands at the left; the pushed document
    // when a white page fills part of the viewer on the right.
    bool sidebar = false;
    double page_white = 0;
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (std::chrono::steady_clock::now() < deadline) {
        Screenshot shot(screen);
        // Sampled at x 8, y 400, inside the sidebar's area at the left of the screen.
        const Pixel side = shot.at(8, 400);
        sidebar = side.b > side.r + 20 && side.b < 90 && side.r < 40;
        // Looks for a white page in the viewer area to the right of x 400; more than a fifth white
        // counts as drawn.
        page_white = shot.white_share(400, 80, 1270, 800);
        if (sidebar && page_white > 0.2) break;
        // Polls every half second for up to 40 s until both signs show.
        std::this_thread::sleep_for(500ms);
    }
    // Saves the final screen to the temp directory so a failing run can be inspected.
    Screenshot(screen).save(std::filesystem::temp_directory_path() / "dorvek-desktop-host.png");
    EXPECT_TRUE(sidebar);
    EXPECT_GT(page_white, 0.2) << host.stdout_text() << host.stderr_text();
    // The host must have logged the download from the local server.
    EXPECT_TRUE(host.wait_for_log("PDF İndiriliyor: http://127.0.0.1:", 1s)) << host.log_text();
    EXPECT_TRUE(host.running());
    gdk_display_close(screen);
    // Stops the server before joining the thread that runs serve_forever, which would otherwise
    // not return.
    server.stop();
    serving.join();
}

}  // namespace
}  // namespace dorvek
