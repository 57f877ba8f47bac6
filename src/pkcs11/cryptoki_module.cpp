/*
 * Loads PKCS#11 modules by path and wraps their function lists in scoped objects: ModuleLease
 * counts one user of a module, Session owns an open session on a slot, and Login owns a user login
 * on a session. A process-wide ModuleRegistry, under one mutex, loads each module file once. It
 * calls C_Initialize when a module's first user arrives and C_Finalize when the last one leaves.
 * Sessions and logins keep only the lease's function list pointer, so they are meant to end before
 * the lease does. The file also converts byte strings to and from hexadecimal text.
 */
#include "pkcs11/cryptoki_module.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "pkcs11/pkcs11_error.h"

namespace dorvek::pkcs11 {
namespace {

/// Guards against modules that announce absurd attribute or list sizes.
constexpr CK_ULONG MAX_ATTRIBUTE_BYTES = 16 * 1024 * 1024;
constexpr CK_ULONG MAX_SLOTS = 4096;

/// The loaded module files of the process and how many calls use each right now.
class ModuleRegistry {
public:
    // A function-local static is built once, even with several threads calling at the same time.
    static ModuleRegistry& instance() {
        static ModuleRegistry registry;
        return registry;
    }

    CK_FUNCTION_LIST_PTR acquire(const std::string& path) {
        const std::lock_guard lock(mutex_);
        // operator[] creates an empty Entry on first use. A load that throws leaves functions
        // null, so the next acquire tries to load again.
        Entry& entry = entries_[path];
        if (entry.functions == nullptr) load(path, entry);
        // Only the first user of an idle module initialises it. CKF_OS_LOCKING_OK lets the module
        // use operating-system locks across threads.
        if (entry.users == 0) {
            CK_C_INITIALIZE_ARGS arguments{};
            arguments.flags = CKF_OS_LOCKING_OK;
            const CK_RV rv = entry.functions->C_Initialize(&arguments);
            // A throw here leaves users unchanged, so no lease is formed and no release follows.
            if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) check(rv, "C_Initialize");
            // Finalise only what this process's calls initialised.
            entry.initialised_here = rv == CKR_OK;
        }
        ++entry.users;
        return entry.functions;
    }

    void release(const std::string& path) noexcept {
        const std::lock_guard lock(mutex_);
        Entry& entry = entries_[path];
        // Finalises when the count returns to zero. For example, two overlapping leases initialise
        // once and finalise on the second release.
        if (--entry.users == 0 && entry.initialised_here) {
            entry.functions->C_Finalize(nullptr);
            entry.initialised_here = false;
        }
    }

private:
    struct Entry {
        void* library = nullptr;
        CK_FUNCTION_LIST_PTR functions = nullptr;
        int users = 0;
        bool initialised_here = false;
    };

    static void load(const std::string& path, Entry& entry) {
        // RTLD_NOW makes an unresolved symbol fail here rather than on a later call; RTLD_LOCAL
        // keeps the module's symbols away from other modules.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* reason = ::dlerror();
            // dlerror may return null, in which case the path is shown instead.
            throw ModuleLoadError("PKCS#11 sürücüsü yüklenemedi: " + std::string(reason != nullptr ? reason : path));
        }
        // C_GetFunctionList is the one symbol looked up; every later call goes through the table
        // it fills.
        auto* get_function_list = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
        CK_FUNCTION_LIST_PTR functions = nullptr;
        if (get_function_list == nullptr || get_function_list(&functions) != CKR_OK || functions == nullptr) {
            ::dlclose(library);
            throw ModuleLoadError("Dosya bir PKCS#11 sürücüsü değil (C_GetFunctionList yok): " + path);
        }
        // The library stays loaded: unloading vendor modules is a common source of crashes,
        // and loading again on every call would cost more than keeping it.
        entry.library = library;
        entry.functions = functions;
    }

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace

ModuleLease::ModuleLease(const std::string& path) : path_(path), functions_(ModuleRegistry::instance().acquire(path)) {}

ModuleLease::~ModuleLease() {
    ModuleRegistry::instance().release(path_);
}

std::vector<CK_SLOT_ID> ModuleLease::slot_list(bool token_present) const {
    const CK_BBOOL present = token_present ? CK_TRUE : CK_FALSE;
    // First asks for the count with a null buffer, then fills a buffer of that size.
    for (int attempt = 0; attempt < 3; ++attempt) {
        CK_ULONG count = 0;
        check(functions_->C_GetSlotList(present, nullptr, &count), "C_GetSlotList");
        // Keeps an absurd count from sizing the vector.
        if (count > MAX_SLOTS) throw Pkcs11Error(CKR_GENERAL_ERROR, "C_GetSlotList");
        std::vector<CK_SLOT_ID> slots(count);
        const CK_RV rv = functions_->C_GetSlotList(present, slots.data(), &count);
        // The next attempt asks for the count again.
        if (rv == CKR_BUFFER_TOO_SMALL) continue;  // a reader appeared between the two calls
        check(rv, "C_GetSlotList");
        // The second call may report fewer slots than the first; the result never exceeds the
        // buffer.
        slots.resize(std::min<CK_ULONG>(count, slots.size()));
        return slots;
    }
    // Reached only when all three attempts found a growing list.
    throw Pkcs11Error(CKR_BUFFER_TOO_SMALL, "C_GetSlotList");
}

CK_TOKEN_INFO ModuleLease::token_info(CK_SLOT_ID slot) const {
    CK_TOKEN_INFO info{};
    check(functions_->C_GetTokenInfo(slot, &info), "C_GetTokenInfo");
    return info;
}

Session::Session(const ModuleLease& module, CK_SLOT_ID slot) : functions_(module.functions()), slot_(slot) {
    // CKF_SERIAL_SESSION is required by PKCS#11. Without CKF_RW_SESSION, the session opens
    // read-only.
    check(functions_->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &handle_), "C_OpenSession");
}

Session::~Session() {
    // A destructor cannot report errors, so the close result is ignored; use close() to see it.
    if (handle_ != CK_INVALID_HANDLE) functions_->C_CloseSession(handle_);
}

void Session::close() {
    // Clearing the handle first makes a second close, and the destructor, do nothing.
    const CK_SESSION_HANDLE handle = std::exchange(handle_, CK_INVALID_HANDLE);
    if (handle != CK_INVALID_HANDLE) check(functions_->C_CloseSession(handle), "C_CloseSession");
}

std::vector<CK_OBJECT_HANDLE> Session::find_objects(std::vector<CK_ATTRIBUTE> template_attributes) const {
    // The template is taken by value, so its data pointer stays valid for the whole search.
    check(functions_->C_FindObjectsInit(handle_, template_attributes.data(), template_attributes.size()),
          "C_FindObjectsInit");
    std::vector<CK_OBJECT_HANDLE> found;
    CK_RV rv = CKR_OK;
    for (;;) {
        // Handles are fetched 32 at a time until the module returns none.
        CK_OBJECT_HANDLE batch[32];
        CK_ULONG count = 0;
        rv = functions_->C_FindObjects(handle_, batch, 32, &count);
        if (rv != CKR_OK || count == 0) break;
        if (count > 32) {  // more handles than there was room for: nothing of it can be trusted
            rv = CKR_GENERAL_ERROR;
            break;
        }
        found.insert(found.end(), batch, batch + count);
        if (found.size() > 100000) break;  // a module that never ends its answer
    }
    // C_FindObjectsFinal is always called, even after a failure, so the session is not left in a
    // search. The search error is then reported before the final one.
    const CK_RV final_rv = functions_->C_FindObjectsFinal(handle_);
    check(rv, "C_FindObjects");
    check(final_rv, "C_FindObjectsFinal");
    return found;
}

std::vector<AttributeValue> Session::attributes(CK_OBJECT_HANDLE object,
                                                const std::vector<CK_ATTRIBUTE_TYPE>& types) const {
    std::vector<CK_ATTRIBUTE> request;
    for (const CK_ATTRIBUTE_TYPE type : types) request.push_back({type, nullptr, 0});
    // First pass with null buffers: the module only reports each attribute's length.
    CK_RV rv = functions_->C_GetAttributeValue(handle_, object, request.data(), request.size());
    if (rv != CKR_OK && rv != CKR_ATTRIBUTE_SENSITIVE && rv != CKR_ATTRIBUTE_TYPE_INVALID) {
        check(rv, "C_GetAttributeValue");
    }
    std::vector<AttributeValue> values(types.size());
    for (std::size_t i = 0; i < request.size(); ++i) {
        const CK_ULONG length = request[i].ulValueLen;
        // CK_UNAVAILABLE_INFORMATION marks a sensitive or unknown attribute; it stays unavailable
        // with empty bytes.
        if (length == CK_UNAVAILABLE_INFORMATION) continue;
        if (length > MAX_ATTRIBUTE_BYTES) throw Pkcs11Error(CKR_GENERAL_ERROR, "C_GetAttributeValue");
        values[i].available = true;
        values[i].bytes.resize(length);
        // A zero-length attribute counts as available but empty and is not fetched again.
        request[i].pValue = length > 0 ? values[i].bytes.data() : nullptr;
    }
    std::vector<CK_ATTRIBUTE> second;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < request.size(); ++i) {
        if (values[i].available && request[i].ulValueLen > 0) {
            second.push_back(request[i]);
            positions.push_back(i);
        }
    }
    // Every attribute was empty or unavailable, so there is nothing to fetch.
    if (second.empty()) return values;
    // Second pass: only the attributes with room reserved, and their positions remember where each
    // value belongs.
    rv = functions_->C_GetAttributeValue(handle_, object, second.data(), second.size());
    if (rv != CKR_OK && rv != CKR_ATTRIBUTE_SENSITIVE && rv != CKR_ATTRIBUTE_TYPE_INVALID) {
        check(rv, "C_GetAttributeValue");
    }
    for (std::size_t j = 0; j < second.size(); ++j) {
        AttributeValue& value = values[positions[j]];
        const CK_ULONG length = second[j].ulValueLen;
        if (length == CK_UNAVAILABLE_INFORMATION || length > value.bytes.size()) {
            value = {};  // changed its mind, or claims more than it was given room for
        } else {
            // The module may return fewer bytes than it first announced.
            value.bytes.resize(length);
        }
    }
    return values;
}

Login::Login(const Session& session, const SecretText& pin) : session_(session) {
    // The PIN's characters go to the token as UTF-8, as PKCS#11 defines it.
    const std::string_view text = pin.view();
    // CKU_USER logs in the normal user, not the security officer.
    check(session.functions()->C_Login(session.handle(), CKU_USER,
                                       reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(text.data())), text.size()),
          "C_Login");
    // Set only after success, so a failed login never triggers a logout.
    logged_in_ = true;
}

Login::~Login() {
    // Errors cannot be reported from a destructor, so the result is ignored.
    if (logged_in_) session_.functions()->C_Logout(session_.handle());
}

void Login::logout() {
    // exchange makes logout run at most once, and after it the destructor does nothing.
    if (std::exchange(logged_in_, false)) check(session_.functions()->C_Logout(session_.handle()), "C_Logout");
}

std::string to_hex(const Bytes& bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // The high then the low half of each byte, e.g. 0xA5 becomes "a5".
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

std::optional<Bytes> from_hex(std::string_view text) {
    // Odd lengths are refused; an empty text gives empty bytes.
    if (text.size() % 2 != 0) return std::nullopt;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For example, "A5" gives 10 * 16 + 5 = 165. Both upper and lower case are read.
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace dorvek::pkcs11
