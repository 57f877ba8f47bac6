// Signature inspection on arbitrary bytes: an answer, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signer/signature_inspection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result =
        dorvek::signer::inspect_pdf_signatures(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!result.is_signed && result.sig_count != 0) std::abort();
    return 0;
}
