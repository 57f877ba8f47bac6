// A PKCS#11 module for tests: it hands every call on to SoftHSM2 and counts the calls
// whose number a test wants to see (logins, logouts, sessions opened and closed).
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <atomic>

namespace {

struct Counters {
    std::atomic<int> logins{0};
    std::atomic<int> logouts{0};
    std::atomic<int> sessions_opened{0};
    std::atomic<int> sessions_closed{0};
};

Counters counters;
CK_FUNCTION_LIST_PTR target = nullptr;
CK_FUNCTION_LIST wrapped{};

CK_RV counting_login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
    ++counters.logins;
    return target->C_Login(session, user, pin, length);
}

CK_RV counting_logout(CK_SESSION_HANDLE session) {
    ++counters.logouts;
    return target->C_Logout(session);
}

CK_RV counting_open(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR application, CK_NOTIFY notify,
                    CK_SESSION_HANDLE_PTR session) {
    const CK_RV rv = target->C_OpenSession(slot, flags, application, notify, session);
    if (rv == CKR_OK) ++counters.sessions_opened;
    return rv;
}

CK_RV counting_close(CK_SESSION_HANDLE session) {
    const CK_RV rv = target->C_CloseSession(session);
    if (rv == CKR_OK) ++counters.sessions_closed;
    return rv;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (target == nullptr) {
        void* library = dlopen(COUNTED_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return CKR_GENERAL_ERROR;
        auto* get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
        if (get == nullptr || get(&target) != CKR_OK) return CKR_GENERAL_ERROR;
        wrapped = *target;
        wrapped.C_Login = counting_login;
        wrapped.C_Logout = counting_logout;
        wrapped.C_OpenSession = counting_open;
        wrapped.C_CloseSession = counting_close;
    }
    *list = &wrapped;
    return CKR_OK;
}

/// The counters, for the test that loaded this module: logins, logouts, opened, closed.
__attribute__((visibility("default"))) void counting_module_counters(int* values) {
    values[0] = counters.logins;
    values[1] = counters.logouts;
    values[2] = counters.sessions_opened;
    values[3] = counters.sessions_closed;
}

}  // extern "C"
