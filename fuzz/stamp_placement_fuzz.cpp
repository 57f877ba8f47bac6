// Stamp placement records and the page choice, from outside JSON: answers or refusals,
// and a box always inside a page that can hold it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "signer/stamp_geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dorvek::signer;
    // With exceptions off, invalid JSON comes back as a discarded value instead of throwing.
    const nlohmann::json record = nlohmann::json::parse(data, data + size, nullptr, false);
    if (record.is_discarded()) return 0;
    // For each page count, choose_page_index must return an index below it or throw
    // StampPlacementError; a non-object or a record without "page" passes nullptr.
    for (const std::size_t pages : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
        try {
            const auto found = record.is_object() ? record.find("page") : record.end();
            const std::size_t index =
                choose_page_index(record.is_object() && found != record.end() ? &*found : nullptr, pages);
            if (index >= pages) std::abort();
        } catch (const StampPlacementError&) {
        }
    }
    if (!record.is_object()) return 0;
    (void)page_space_rectangle(record);
    try {
        const StampBox box = parse_stamp_coords(record);
        const Rectangle r = stamp_rectangle(box, 595, 842);
        const bool finite = std::isfinite(r.x1) && std::isfinite(r.y1) && std::isfinite(r.x2) && std::isfinite(r.y2);
        // A box counts only when it leaves 10 points in each direction: w = 50 gives 297.5 ≤ 585,
        // and then x1 and y1 must be at least 5, within 1e-6 for rounding.
        const bool fits = box.w >= 0 && box.h >= 0 && box.w / 100 * 595 <= 585 && box.h / 100 * 842 <= 832;
        if (finite && fits && (r.x1 < 5 - 1e-6 || r.y1 < 5 - 1e-6)) std::abort();
    } catch (const StampPlacementError&) {
    }
    return 0;
}
