/*
 * Performs one HTTP or HTTPS GET through libcurl's easy interface and collects the body in memory.
 * A Transfer on http_get's stack is shared by two callbacks during curl_easy_perform: collect_body
 * enforces the size cap and watch_progress ends a transfer that stops receiving data. After
 * perform returns, the Transfer flags are checked before curl's own result code, so a size or
 * stall abort is reported as that rather than as a generic write or callback error. Global curl
 * set-up runs once per process before the first handle is made.
 */
#include "common/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace dorvek {
namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// State for a single perform, written only by the callbacks; it must outlive curl_easy_perform,
// which it does because both live in http_get.
struct Transfer {
    std::string body;
    std::size_t max_body_bytes = 0;
    bool too_large = false;
    std::chrono::milliseconds stall_limit{};
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    curl_off_t last_received = 0;
    bool stalled = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // The cap covers the body so far plus this chunk, and an over-limit chunk is not appended.
    // Example: limit 10, body 8, chunk 4 gives 12 > 10, so too_large is set.
    if (transfer.body.size() + length > transfer.max_body_bytes) {
        transfer.too_large = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    transfer.body.append(data, length);
    return length;
}

// Ends a transfer that has received nothing for the stall limit: the time-out is per
// wait for data, so a large download that keeps moving is never cut off.
int watch_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    // `received` is the running byte count, so any change resets the stall clock. The clock starts
    // when Transfer is built, so time spent before the first byte counts too.
    if (received != transfer.last_received) {
        transfer.last_received = received;
        transfer.last_progress = now;
        return 0;
    }
    if (now - transfer.last_progress > transfer.stall_limit) {
        transfer.stalled = true;
        // A non-zero return makes libcurl abort the transfer; the flag lets http_get tell this
        // apart from other aborts.
        return 1;
    }
    return 0;
}

void ensure_curl_initialised() {
    static std::once_flag once;
    // curl_global_init must not run concurrently with other libcurl use, hence call_once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

template <typename Value>
void set_option(CURL* curl, CURLoption option, Value value) {
    // Every option failure throws, so a handle is never used half-configured.
    if (const CURLcode code = curl_easy_setopt(curl, option, value); code != CURLE_OK) {
        throw HttpClientError(std::string("curl_easy_setopt: ") + curl_easy_strerror(code));
    }
}

}  // namespace

HttpResponse http_get(const std::string& url, const HttpGetOptions& options) {
    ensure_curl_initialised();
    // The handle is released by curl_easy_cleanup on every exit, including each throw below.
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw HttpClientError("curl_easy_init başarısız oldu.");

    Transfer transfer;
    transfer.max_body_bytes = options.max_body_bytes;
    transfer.stall_limit = options.timeout;

    CURL* handle = curl.get();
    set_option(handle, CURLOPT_URL, url.c_str());
    set_option(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    set_option(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set_option(handle, CURLOPT_FOLLOWLOCATION, 1L);
    set_option(handle, CURLOPT_MAXREDIRS, 20L);
    // Makes any status of 400 or more end the transfer with CURLE_HTTP_RETURNED_ERROR instead of
    // collecting an error body.
    set_option(handle, CURLOPT_FAILONERROR, 1L);
    // Stops libcurl from using signals for its time-outs, which would disturb other threads.
    set_option(handle, CURLOPT_NOSIGNAL, 1L);
    set_option(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
    // A custom Cookie header, which libcurl leaves out when a redirect leads to another host.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    // The header list must stay alive through curl_easy_perform, which is why it is owned at
    // function scope.
    if (!options.cookie.empty()) {
        headers.reset(curl_slist_append(nullptr, ("Cookie: " + options.cookie).c_str()));
        if (!headers) throw HttpClientError("curl_slist_append başarısız oldu.");
        set_option(handle, CURLOPT_HTTPHEADER, headers.get());
    }
    // Connecting gets the same budget as each wait for data.
    set_option(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()));
    set_option(handle, CURLOPT_WRITEFUNCTION, &collect_body);
    set_option(handle, CURLOPT_WRITEDATA, &transfer);
    // Without this libcurl never calls the transfer-info callback, and the stall watch would be
    // inert.
    set_option(handle, CURLOPT_NOPROGRESS, 0L);
    set_option(handle, CURLOPT_XFERINFOFUNCTION, &watch_progress);
    set_option(handle, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(handle);
    if (transfer.too_large) throw HttpClientError("İndirilen belge izin verilen boyutu aşıyor.");
    if (transfer.stalled) throw HttpClientError("İndirme zaman aşımına uğradı.");
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        throw HttpClientError("İndirme başarısız: sunucu HTTP " + std::to_string(status) + " yanıtı verdi.");
    }
    // The address itself stays out of the message: links may carry access tokens.
    if (code != CURLE_OK) throw HttpClientError(std::string("İndirme başarısız: ") + curl_easy_strerror(code));
    HttpResponse response;
    // Reaching here means no error status, so the code is below 400.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

}  // namespace dorvek
