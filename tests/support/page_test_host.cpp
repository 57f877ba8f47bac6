// Serves the desktop page and its compiled-in resources on 127.0.0.1 for browser tests, and
// forwards the page's host calls to a real service object:
//   page_test_host [--module PATH]... [--save-to PATH]
// GET /<resource> answers the resource; GET /host_bridge.js the host bridge object for a
// page served here; POST /call/<operation> with a JSON array of arguments answers the
// operation's result. Prints "port N" once it listens; serves until killed.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/reusable_tcp_server.h"
#include "common/json_writer.h"
#include "common/logging.h"
#include "desktop_page/host_operations.h"
#include "desktop_page/page_resources.h"
#include "service/host_window.h"
#include "signer/signing_platform.h"

namespace {

using namespace dorvek;

/// Stands in for a host window: the save dialog answers a fixed path, the open dialog none.
class FixedAnswerWindow final : public HostWindow {
public:
    explicit FixedAnswerWindow(std::string save_path) : save_path_(std::move(save_path)) {}
    void evaluate_script(const std::string&) override {}
    nlohmann::json open_dialog(const std::vector<std::string>&) override { return nullptr; }
    nlohmann::json save_dialog(const std::string&, const std::vector<std::string>&) override { return save_path_; }

private:
    std::string save_path_;
};

RoutedAnswer answer(unsigned status, std::string media_type, std::string body) {
    return RoutedAnswer{BridgeAnswer{status, {{"Content-Type", std::move(media_type)}}, std::move(body)}, {}};
}

constexpr const char* FETCH_TRANSPORT =
    "(name, args) => fetch('/call/' + name, {method: 'POST', body: JSON.stringify(args)}).then(r => r.json())";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> modules;
    std::string save_path;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--module") modules.emplace_back(argv[i + 1]);
        if (option == "--save-to") save_path = argv[i + 1];
    }
    setup_logging(std::filesystem::temp_directory_path());
    signer::load_signing_platform();
    pkcs11::DriverScanSettings settings;
    settings.known_libs = {{"Linux", modules}};
    settings.search_dirs = {};
    static PendingDocumentSlot pending;
    auto api = std::make_shared<JSApi>(pending, Record::object(),
                                       std::make_shared<const pkcs11::PKCS11Manager>("Linux", settings));
    if (!save_path.empty()) api->set_window(std::make_shared<FixedAnswerWindow>(save_path));

    ReusableTCPServer server("127.0.0.1", 0, [&](BridgeRequest& request) {
        if (request.method == "POST" && request.target.starts_with("/call/")) {
            try {
                const Record arguments = request.body.empty() ? Record::array() : Record::parse(request.body);
                return answer(200, "application/json",
                              write_json(call_host_operation(*api, request.target.substr(6), arguments)));
            } catch (const std::exception& failure) {
                return answer(404, "text/plain", failure.what());
            }
        }
        if (request.target == "/host_bridge.js")
            return answer(200, "text/javascript", host_bridge_script(FETCH_TRANSPORT));
        if (const PageResource* resource = find_page_resource(request.target)) {
            return answer(200, std::string(resource->media_type), std::string(resource->bytes));
        }
        return answer(404, "text/plain", "yok");
    });
    std::printf("port %u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    server.serve_forever();
}
