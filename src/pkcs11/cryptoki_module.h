#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/secret_text.h"
#include "pkcs11/cryptoki.h"

namespace dorvek::pkcs11 {

using Bytes = std::vector<std::uint8_t>;

/// An initialised Cryptoki module. Calls that overlap share one initialisation (modules
/// are initialised with CKF_OS_LOCKING_OK); when the last of them ends, the module is
/// finalised, so the next call initialises it afresh and sees tokens inserted meanwhile.
/// The library itself stays loaded for the life of the process.
class ModuleLease {
public:
    /// Loads the module file at `path` (if not yet loaded) and initialises it.
    /// Throws ModuleLoadError or Pkcs11Error.
    explicit ModuleLease(const std::string& path);
    ~ModuleLease();
    ModuleLease(const ModuleLease&) = delete;
    ModuleLease& operator=(const ModuleLease&) = delete;

    CK_FUNCTION_LIST_PTR functions() const noexcept { return functions_; }

    std::vector<CK_SLOT_ID> slot_list(bool token_present) const;
    CK_TOKEN_INFO token_info(CK_SLOT_ID slot) const;

private:
    std::string path_;
    CK_FUNCTION_LIST_PTR functions_ = nullptr;
};

/// One attribute as read: `available` is false when the module reports it unavailable
/// for the object (sensitive, or not an attribute of it).
struct AttributeValue {
    bool available = false;
    Bytes bytes;
};

/// An open read-only session, closed when it goes out of scope.
class Session {
public:
    Session(const ModuleLease& module, CK_SLOT_ID slot);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// Closes now and reports a failure (the destructor closes silently).
    void close();

    /// Every object matching the template, in the order the module returns them.
    std::vector<CK_OBJECT_HANDLE> find_objects(std::vector<CK_ATTRIBUTE> template_attributes) const;

    /// Reads several attributes of one object in one request.
    std::vector<AttributeValue> attributes(CK_OBJECT_HANDLE object, const std::vector<CK_ATTRIBUTE_TYPE>& types) const;

    CK_SESSION_HANDLE handle() const noexcept { return handle_; }
    CK_FUNCTION_LIST_PTR functions() const noexcept { return functions_; }
    CK_SLOT_ID slot() const noexcept { return slot_; }

private:
    CK_FUNCTION_LIST_PTR functions_;
    CK_SLOT_ID slot_;
    CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
};

/// A user login on a session, logged out when it goes out of scope. The PIN is tried once.
class Login {
public:
    Login(const Session& session, const SecretText& pin);
    ~Login();
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    /// Logs out now and reports a failure (the destructor logs out silently).
    void logout();

private:
    const Session& session_;
    bool logged_in_ = false;
};

/// Lower-case hexadecimal, two digits a byte.
std::string to_hex(const Bytes& bytes);

/// The bytes of lower- or upper-case hexadecimal text; nothing when it is not hex.
std::optional<Bytes> from_hex(std::string_view text);

}  // namespace dorvek::pkcs11
