// A PKCS#11 module for tests that hands every call on to SoftHSM2 and makes one function
// fail on demand. The test that loaded it sets the fault with fault_module_set(function,
// mode), or a process gets it at load from DORVEK_TEST_PKCS11_FAULT="function:mode"; modes: "error" (CKR_DEVICE_ERROR),
// "garbage" (absurd lengths or counts), "slow" (2 s, then the real call), "crash" (SIGSEGV in the call), "" (none).
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// `target` is the real module's table, loaded once; `wrapped` is a copy with some entries
// replaced, and every caller receives that copy.
CK_FUNCTION_LIST_PTR target = nullptr;
CK_FUNCTION_LIST wrapped{};
// Guards the fault pair, which is written at load or by fault_module_set and read by every wrapped
// call.
std::mutex fault_mutex;
std::string fault_function;
std::string fault_mode;

/// The fault's mode for `function` ("" when it has none); "slow" and "crash" act here.
std::string fault_for(const char* function) {
    // The mode is copied under the lock and acted on after it is released, so a slow call does not
    // hold the mutex for 2 s.
    std::string mode;
    {
        const std::lock_guard lock(fault_mutex);
        if (fault_function == function) mode = fault_mode;
    }
    if (mode == "slow") std::this_thread::sleep_for(std::chrono::seconds(2));
    // The signal ends whichever process is running the call.
    if (mode == "crash") std::raise(SIGSEGV);
    return mode;
}

// 2^40, or 1,099,511,627,776, far beyond any real buffer or count.
constexpr CK_ULONG ABSURD = CK_ULONG{1} << 40;

CK_RV f_initialize(CK_VOID_PTR args) {
    if (fault_for("C_Initialize") == "error") return CKR_DEVICE_ERROR;
    return target->C_Initialize(args);
}

CK_RV f_get_slot_list(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    const std::string mode = fault_for("C_GetSlotList");
    if (mode == "error") return CKR_DEVICE_ERROR;
    const CK_RV rv = target->C_GetSlotList(present, list, count);
    // Only the size query (null list) is corrupted, so the caller then sizes its buffer from an
    // absurd count.
    if (mode == "garbage" && rv == CKR_OK && list == nullptr) *count = ABSURD;
    return rv;
}

CK_RV f_open_session(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR application, CK_NOTIFY notify,
                     CK_SESSION_HANDLE_PTR session) {
    if (fault_for("C_OpenSession") == "error") return CKR_DEVICE_ERROR;
    return target->C_OpenSession(slot, flags, application, notify, session);
}

CK_RV f_login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
    if (fault_for("C_Login") == "error") return CKR_DEVICE_ERROR;
    return target->C_Login(session, user, pin, length);
}

CK_RV f_find_objects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG most, CK_ULONG_PTR count) {
    const std::string mode = fault_for("C_FindObjects");
    if (mode == "error") return CKR_DEVICE_ERROR;
    const CK_RV rv = target->C_FindObjects(session, objects, most, count);
    // Reports more handles than the array holds: with most = 16, count becomes 1016.
    if (mode == "garbage" && rv == CKR_OK) *count = most + 1000;
    return rv;
}

CK_RV f_get_attribute_value(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                            CK_ULONG count) {
    const std::string mode = fault_for("C_GetAttributeValue");
    if (mode == "error") return CKR_DEVICE_ERROR;
    const CK_RV rv = target->C_GetAttributeValue(session, object, attributes, count);
    if (mode == "garbage") {
        // Every length is overwritten, whatever the real call returned.
        for (CK_ULONG i = 0; i < count; ++i) attributes[i].ulValueLen = ABSURD;
    }
    return rv;
}

CK_RV f_sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
             CK_ULONG_PTR signature_length) {
    const std::string mode = fault_for("C_Sign");
    if (mode == "error") return CKR_DEVICE_ERROR;
    const CK_RV rv = target->C_Sign(session, data, length, signature, signature_length);
    // The real signature is produced first; only its reported length is corrupted.
    if (mode == "garbage" && rv == CKR_OK) *signature_length = ABSURD;
    return rv;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    // Setup runs on the first call only; later calls reuse the same table and ignore any change to
    // the environment, while fault_module_set still applies at any time.
    if (target == nullptr) {
        void* library = dlopen(FORWARDED_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return CKR_GENERAL_ERROR;
        auto* get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
        if (get == nullptr || get(&target) != CKR_OK) return CKR_GENERAL_ERROR;
        wrapped = *target;
        wrapped.C_Initialize = f_initialize;
        wrapped.C_GetSlotList = f_get_slot_list;
        wrapped.C_OpenSession = f_open_session;
        wrapped.C_Login = f_login;
        wrapped.C_FindObjects = f_find_objects;
        wrapped.C_GetAttributeValue = f_get_attribute_value;
        wrapped.C_Sign = f_sign;
        if (const char* fault = std::getenv("DORVEK_TEST_PKCS11_FAULT")) {
            const std::string text = fault;
            const auto colon = text.find(':');
            const std::lock_guard lock(fault_mutex);
            fault_function = text.substr(0, colon);
            // Without a colon, the whole text names the function and the mode is "error": "C_Sign"
            // means C_Sign:error.
            fault_mode = colon == std::string::npos ? "error" : text.substr(colon + 1);
        }
    }
    *list = &wrapped;
    return CKR_OK;
}

__attribute__((visibility("default"))) void fault_module_set(const char* function, const char* mode) {
    const std::lock_guard lock(fault_mutex);
    fault_function = function;
    fault_mode = mode;
}

}  // extern "C"
