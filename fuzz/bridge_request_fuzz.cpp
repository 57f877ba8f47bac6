// The bridge's request handling without a socket: bytes go through the request reader in
// pieces and the routes (with a real service object whose engine is a stand-in), and come
// out as one well-formed answer or as a close.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "bridge/http_wire.h"
#include "bridge/local_http_bridge_handler.h"
#include "bridge/request_reader.h"
#include "common/logging.h"
#include "service/js_api.h"

namespace {

using namespace dorvek;

struct Bridge {
    Bridge() {
        setup_logging("/tmp");
        pkcs11::DriverScanSettings settings;
        settings.known_libs = {};
        settings.search_dirs = {};
        service = std::make_shared<JSApi>(
            pending, Record::object(), std::make_shared<const pkcs11::PKCS11Manager>("Linux", settings),
            [](std::string&& pdf, const SecretText&, const signer::SigningOptions&) { return "signed:" + pdf; });
        context.service = [this] { return std::static_pointer_cast<BridgeServiceApi>(service); };
        context.pending_document = &pending;
        context.download_document = [](const std::string&) -> std::string { throw std::runtime_error("indirilemez"); };
        context.request_stop = [] {};
        context.access = BridgeAccessPolicy("https://www.dorvek.com.tr", 9095);
    }
    PendingDocumentSlot pending;
    std::shared_ptr<JSApi> service;
    BridgeContext context;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Bridge bridge;
    if (size == 0) return 0;
    // The first byte chooses how the bytes arrive: in one piece or in small reads.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    RequestReader reader(RequestLimits{4096, 64 * 1024});
    RequestReader::State state = RequestReader::State::need_more;
    for (std::size_t at = 0; at < bytes.size() && state == RequestReader::State::need_more; at += piece) {
        state = reader.feed(bytes.substr(at, piece));
    }
    if (state == RequestReader::State::need_more) state = reader.end_of_input();
    if (state == RequestReader::State::failed) {
        if (const auto& failure = reader.failure_answer()) {
            if (failure->status < 400 || failure->status > 599) std::abort();
        }
        return 0;
    }
    BridgeRequest request = reader.take_request();
    LocalHTTPBridgeHandler handler(bridge.context);
    const RoutedAnswer routed = handler.handle(request);
    const std::string wire = format_answer(routed.answer, std::chrono::system_clock::now());
    if (!wire.starts_with("HTTP/1.0 ") || wire.find("\r\n\r\n") == std::string::npos) std::abort();
    return 0;
}
