#include "common/large_buffer.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace dorvek {
namespace {

constexpr std::size_t HUGE_PAGE = 2u * 1024u * 1024u;
// Below this a block holds too few whole huge pages to be worth a system call.
constexpr std::size_t HINT_FROM = 4u * 1024u * 1024u;

}  // namespace

void reserve_large(std::string& text, std::size_t capacity) {
    const bool fresh = capacity > text.capacity();
    text.reserve(capacity);
#if defined(MADV_HUGEPAGE)
    if (!fresh || capacity < HINT_FROM) return;
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (start + capacity) & ~(HUGE_PAGE - 1);
    // Only a hint: where the kernel declines, the block works as it is.
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)fresh;
#endif
}

}  // namespace dorvek
