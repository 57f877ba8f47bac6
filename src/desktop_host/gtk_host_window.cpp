/*
 * Adapts the GTK window and its WebKit view to the HostWindow interface, so that calls from worker
 * threads touch GTK only on its main loop. Script evaluation is queued as an idle callback and
 * returns at once. The file dialogs go through on_main_loop, which blocks the calling thread on a
 * future until the main loop has run the dialog and set the promise. A dialog answers JSON null
 * when cancelled, the chosen path for a save, and a one-element array for an open.
 */
#include "desktop_host/gtk_host_window.h"

#include <functional>
#include <future>
#include <memory>

#include "common/logging.h"

namespace dorvek {
namespace {

/// Runs `work` on the GTK main loop and answers its result; at once when already there.
template <class Result>
Result on_main_loop(std::function<Result()> work) {
    // Already on the main loop: queueing and then waiting here would deadlock, because the idle
    // callback could only run after this call returns.
    if (g_main_context_is_owner(g_main_context_default())) return work();
    struct Job {
        std::function<Result()> work;
        std::promise<Result> done;
    };
    // The job lives on the heap because the callback runs later; the callback takes ownership and
    // deletes it once the promise is set.
    auto* job = new Job{std::move(work), {}};
    std::future<Result> answer = job->done.get_future();
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            std::unique_ptr<Job> owned(static_cast<Job*>(data));
            try {
                owned->done.set_value(owned->work());
            } catch (...) {
                // An exception from work is carried to the waiting thread and rethrown there by
                // answer.get().
                owned->done.set_exception(std::current_exception());
            }
            return G_SOURCE_REMOVE;
        },
        job, nullptr);
    return answer.get();
}

nlohmann::json run_file_dialog(GtkWindow* parent, GtkFileChooserAction action, const std::string& suggested_name,
                               const std::vector<std::string>& filters) {
    // gtk_native_dialog_run returns only when the user has answered, so the calling thread stays
    // blocked in on_main_loop until then.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(action == GTK_FILE_CHOOSER_ACTION_SAVE ? "Kaydet" : "Aç",
                                                               parent, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    for (const std::string& filter : filters) gtk_file_chooser_add_filter(chooser, file_filter_from_text(filter));
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
    }
    nlohmann::json answer = nullptr;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* path = gtk_file_chooser_get_filename(chooser)) {
            // Only one file is read back; an open still answers an array, holding that single
            // path.
            answer = action == GTK_FILE_CHOOSER_ACTION_SAVE ? nlohmann::json(path) : nlohmann::json::array({path});
            g_free(path);
        }
    }
    g_object_unref(dialog);
    return answer;
}

}  // namespace

GtkFileFilter* file_filter_from_text(const std::string& text) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text.c_str());
    const auto open = text.rfind('(');
    const auto close = text.rfind(')');
    // The patterns are the text between the last '(' and the last ')', and without them the filter
    // takes every file; "PDF (*.pdf;*.PDF)" gives "*.pdf;*.PDF".
    std::string patterns = open != std::string::npos && close > open ? text.substr(open + 1, close - open - 1) : "*";
    // "*.*" means every file, as it does in the dialogs this text comes from.
    for (std::size_t start = 0; start <= patterns.size();) {
        // Splits on ';' and `<=` lets the piece after the last ';' be added: "*.pdf;*.PDF" (size
        // 11) gives "*.pdf", then "*.PDF" with start ending at 12.
        const auto end = std::min(patterns.find(';', start), patterns.size());
        std::string pattern = patterns.substr(start, end - start);
        gtk_file_filter_add_pattern(filter, pattern == "*.*" ? "*" : pattern.c_str());
        start = end + 1;
    }
    return filter;
}

void GtkHostWindow::evaluate_script(const std::string& statement) {
    // The view and a copy of the statement go to the idle callback on the heap, and the callback
    // frees them; the caller does not wait for the script.
    auto* copy = new std::pair<WebKitWebView*, std::string>(view_, statement);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            std::unique_ptr<std::pair<WebKitWebView*, std::string>> owned(
                static_cast<std::pair<WebKitWebView*, std::string>*>(data));
            webkit_web_view_evaluate_javascript(
                owned->first, owned->second.c_str(), static_cast<gssize>(owned->second.size()), nullptr, nullptr,
                nullptr,
                [](GObject* view, GAsyncResult* result, gpointer) {
                    GError* error = nullptr;
                    // The script's result is not used: only an error is logged, and the value is
                    // released.
                    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
                    if (error != nullptr) {
                        get_logger(LOGGER_APP)->error("Sayfada betik çalıştırılamadı: {}", error->message);
                        g_error_free(error);
                    }
                    if (value != nullptr) g_object_unref(value);
                },
                nullptr);
            return G_SOURCE_REMOVE;
        },
        copy, nullptr);
}

nlohmann::json GtkHostWindow::open_dialog(const std::vector<std::string>& filters) {
    return on_main_loop<nlohmann::json>(
        [&] { return run_file_dialog(window_, GTK_FILE_CHOOSER_ACTION_OPEN, {}, filters); });
}

nlohmann::json GtkHostWindow::save_dialog(const std::string& suggested_name, const std::vector<std::string>& filters) {
    return on_main_loop<nlohmann::json>(
        [&] { return run_file_dialog(window_, GTK_FILE_CHOOSER_ACTION_SAVE, suggested_name, filters); });
}

}  // namespace dorvek
