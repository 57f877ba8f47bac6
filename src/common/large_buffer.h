#pragma once

#include <cstddef>
#include <string>

namespace dorvek {

/// Reserves `capacity` bytes in `text`. A block of several megabytes (a document, its
/// base64 text, an answer carrying it) is also offered to the kernel for huge pages: each
/// 4 KiB page touched for the first time costs a fault, and on a virtual machine those
/// faults can cost more than the work done in the memory.
void reserve_large(std::string& text, std::size_t capacity);

}  // namespace dorvek
