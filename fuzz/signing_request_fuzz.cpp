// Reading a signing request from outside JSON: the fast parser agrees with the library's,
// and the "first non-empty" rules and the request normalising never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/json_read.h"
#include "common/json_writer.h"
#include "service/signing_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dorvek;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Record value;
    bool parsed = true;
    try {
        value = Record::parse(text);
    } catch (const Record::exception&) {
        parsed = false;
    }
    try {
        const Record fast = parse_json_fast(text);
        if (!parsed || fast != value) std::abort();
    } catch (const Record::exception&) {
        if (parsed) std::abort();
    }
    if (parsed) (void)write_json(value);

    // As a whole request (a map, the JSON text of one, anything else), and as named fields.
    for (const Record& params : {value, Record(text)}) {
        try {
            Record request = normalise_signing_request(params, Record::object());
            (void)first_non_empty(request, {"pdf_b64", "b64", "pdf_base64"});
            (void)read_signing_request(request);
        } catch (const std::exception&) {
        }
    }
    if (value.is_object()) {
        try {
            Record request = normalise_signing_request(nullptr, value);
            (void)read_signing_request(request);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
