// dorvek-desktop: the desktop page in a GTK window with a WebKitGTK view, bound to its own
// service object. One optional argument: a document link, loaded as the link intake does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/app_paths.h"
#include "common/json_writer.h"
#include "common/logging.h"
#include "desktop_host/gtk_host_window.h"
#include "desktop_page/host_operations.h"
#include "desktop_page/page_resources.h"
#include "service/document_intake.h"
#include "service/js_api.h"
#include "signer/signing_platform.h"

namespace {

using namespace dorvek;

// The custom scheme serving the compiled-in page; PAGE_ADDRESS must begin with the prefix
// keep_to_the_page lets through.
constexpr const char* PAGE_SCHEME = "dorvek-ui";
constexpr const char* PAGE_ADDRESS = "dorvek-ui://app/desktop_ui.html";
// Must match the messageHandlers name used in MESSAGE_TRANSPORT and the signal detail connected in
// main.
constexpr const char* MESSAGE_HANDLER = "dorvekHost";

// The host bridge object's calls go out as one JSON message each and come back through
// window.__dorvekHostAnswer(id, result).
constexpr const char* MESSAGE_TRANSPORT = R"JS((() => {
  const waiting = new Map();
  let last = 0;
  window.__dorvekHostAnswer = (id, result) => {
    const resolve = waiting.get(id);
    waiting.delete(id);
    if (resolve) resolve(result);
  };
  return (name, args) => new Promise((resolve) => {
    const id = ++last;
    waiting.set(id, resolve);
    window.webkit.messageHandlers.dorvekHost.postMessage(JSON.stringify({id: id, name: name, args: args}));
  });
})())JS";

// State shared by callbacks and worker threads for the whole process: the pending document slot
// the service object is built on, the service object, and the window wrapper through which answers
// reach the page.
struct Host {
    PendingDocumentSlot pending;
    std::shared_ptr<JSApi> api;
    std::shared_ptr<GtkHostWindow> window;
    WebKitWebView* view = nullptr;
};

void serve_page_resource(WebKitURISchemeRequest* request, gpointer) {
    // find_page_resource ignores leading slashes, the query and the fragment, and an empty path
    // gives the page itself.
    const PageResource* resource = find_page_resource(webkit_uri_scheme_request_get_path(request));
    if (resource == nullptr) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Kaynak bulunamadı.");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The stream reads the compiled-in bytes in place, with no destroy function, because the
    // resource bytes are part of the binary.
    GInputStream* stream = g_memory_input_stream_new_from_data(resource->bytes.data(),
                                                               static_cast<gssize>(resource->bytes.size()), nullptr);
    // Only the part before any ';' is passed, so "text/html; charset=utf-8" is served as
    // "text/html".
    const std::string media_type(resource->media_type.substr(0, resource->media_type.find(';')));
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(resource->bytes.size()), media_type.c_str());
    g_object_unref(stream);
}

/// One host call from the page: run off the UI thread (signing takes a while), answered on it.
void on_host_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
    auto* host = static_cast<Host*>(data);
    // The message body is the JSON text that MESSAGE_TRANSPORT builds: {id, name, args}.
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
    std::string payload = text != nullptr ? text : "";
    g_free(text);
    // Detached, the thread works through host, which is never freed, so it may outlive this
    // callback.
    std::thread([host, payload = std::move(payload)] {
        // If parsing fails before the id is read, the answer carries id 0, which matches no
        // waiting call because the page's ids start at 1; a failure after the id answers that id
        // with null.
        long long id = 0;
        Record result = nullptr;
        try {
            const Record call = Record::parse(payload);
            id = call.at("id").get<long long>();
            result = call_host_operation(*host->api, call.at("name").get<std::string>(),
                                         call.value("args", Record::array()));
        } catch (const std::exception& failure) {
            get_logger(LOGGER_APP)->error("Sayfa çağrısı yanıtlanamadı: {}", failure.what());
        }
        // An answer is sent in every case, and evaluate_script queues it onto the GTK main loop,
        // so this worker thread never touches the view.
        host->window->evaluate_script("window.__dorvekHostAnswer(" + std::to_string(id) + ", " + write_json(result) +
                                      ");");
    }).detach();
}

/// The view shows our page only: the host bridge object can sign, so no other address may
/// be loaded into it (a link in a document, a drop of a URL, a script's navigation).
gboolean keep_to_the_page(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Other decisions, such as responses, are left to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only navigations inside the page's own scheme and host pass; a new-window request is refused
    // even for a page address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && address != nullptr &&
        g_str_has_prefix(address, "dorvek-ui://app/")) {
        return FALSE;
    }
    get_logger(LOGGER_APP)->warn("Sayfa dışı bir adrese gidiş engellendi.");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    setup_logging(executable_directory());
    signer::load_signing_platform();

    auto* host = new Host;  // lives as long as the process
    // The service object is built on the pending slot before any window exists; the window is
    // attached later through set_window.
    host->api = std::make_shared<JSApi>(host->pending);

    WebKitWebContext* context = webkit_web_context_get_default();
    // The scheme is registered before any view loads, so the page address resolves; it is also
    // marked secure and CORS-enabled in the security manager.
    webkit_web_context_register_uri_scheme(context, PAGE_SCHEME, serve_page_resource, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, PAGE_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, PAGE_SCHEME);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, MESSAGE_HANDLER);
    // The detail after '::' limits the signal to messages for this one handler; host travels as
    // the callback data.
    g_signal_connect(content, "script-message-received::dorvekHost", G_CALLBACK(on_host_message), host);
    const std::string bridge = host_bridge_script(MESSAGE_TRANSPORT);
    // The bridge goes only into top frames whose address matches the page's scheme, at document
    // start, so window.dorvekHost exists before the page's own scripts run.
    const char* const page_only[] = {"dorvek-ui://app/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page_only, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    host->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    g_signal_connect(host->view, "decide-policy", G_CALLBACK(keep_to_the_page), nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Dorvek E-İmza Aracı");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(host->view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // The wrapper needs both the window and the view, so it is made only after both exist; the
    // service object then opens dialogs and sends answers through it.
    host->window = std::make_shared<GtkHostWindow>(GTK_WINDOW(window), host->view);
    host->api->set_window(host->window);
    webkit_web_view_load_uri(host->view, PAGE_ADDRESS);
    gtk_widget_show_all(window);

    if (argc > 1) {
        const std::string link = argv[1];
        // The link is fetched off the main loop; a document that arrives is pushed to the page
        // through the service object.
        std::thread([host, link] {
            load_url_to_api(link, host->pending, [host](const std::string& text, const std::string& name) {
                host->api->push_pdf_to_page(text, name);
            });
        }).detach();
    }
    gtk_main();
    return 0;
}
