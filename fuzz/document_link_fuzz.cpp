// The scheme-link parser of the link intake and the redaction of its log line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/document_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string link(reinterpret_cast<const char*>(data), size);
    const dorvek::DocumentLink target = dorvek::parse_document_link(link);
    const std::string redacted = dorvek::redacted_link(link);
    // Read back, the redacted link carries no cookie but the mask.
    const auto left = dorvek::parse_document_link(redacted).cookie;
    if (left && *left != "***") std::abort();
    (void)target;
    return 0;
}
