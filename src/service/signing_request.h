#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "common/json_writer.h"
#include "common/secret_text.h"
#include "pkcs11/cryptoki_module.h"

namespace dorvek {

/// Thrown when a request field holds a value that cannot be used (a slot that is no integer).
class SigningRequestError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// The fields of a Signing request, read by their keys in order with their defaults.
struct SigningRequest {
    std::string document_text;  ///< empty when missing
    SecretText pin;             ///< empty when missing
    unsigned long slot_id = 0;
    std::optional<std::string> lib_path;
    std::optional<pkcs11::Bytes> cert_id;
    std::string cert_label = "E-İmza Sertifikası";
    std::string file_name = "belge.pdf";
    Record stamps = Record::array();
    bool save_dialog = true;
};

/// The request: `params` when it is a map (or the JSON text of one), else `named`.
Record normalise_signing_request(Record params, const Record& named);

/// Reads the fields; the document text is moved out of `request` and the PIN's text in it
/// is wiped once it has been taken.
/// Throws SigningRequestError for a slot value that is not an integer.
SigningRequest read_signing_request(Record& request);

/// The name the save dialog suggests: the file name, with "imzali_" in front unless it
/// already begins so.
std::string suggested_signed_name(const std::string& file_name);

}  // namespace dorvek
