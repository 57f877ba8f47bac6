#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge/access_policy.h"
#include "bridge/bridge_request.h"
#include "bridge/bridge_service.h"
#include "common/app_version.h"
#include "common/pending_document.h"

namespace dorvek {

/// Everything the routes reach outside themselves; production wiring lives in the agent.
struct BridgeContext {
    /// The service-object reference; empty until start-up has made the service object.
    std::function<std::shared_ptr<BridgeServiceApi>()> service;
    PendingDocumentSlot* pending_document = nullptr;
    /// Fetches a document by link (http and https only); throws on any failure.
    std::function<std::string(const std::string& url)> download_document;
    /// Ends the process 0.3 s after the stop answer has been written.
    std::function<void()> request_stop;
    BridgeAccessPolicy access{"", 9095};
};

/// An answer plus what must happen once it is on the wire.
struct RoutedAnswer {
    BridgeAnswer answer;
    std::function<void()> after_sent;
};

/// The bridge's routes: plain functions from a parsed request to an answer.
class LocalHTTPBridgeHandler {
public:
    explicit LocalHTTPBridgeHandler(BridgeContext& context) : context_(context) {}

    /// Checks the host and the page's origin, then calls the method's operation;
    /// methods other than OPTIONS, GET and POST get the standard 501 answer.
    /// The body of a POST is released once it has been read.
    RoutedAnswer handle(BridgeRequest& request);

    RoutedAnswer do_OPTIONS(const BridgeRequest& request);
    RoutedAnswer do_GET(const BridgeRequest& request);
    RoutedAnswer do_POST(BridgeRequest& request);

private:
    RoutedAnswer load_pdf(BridgeRequest& request);
    RoutedAnswer sign(BridgeRequest& request);

    BridgeContext& context_;
};

}  // namespace dorvek
