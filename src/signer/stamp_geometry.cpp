/*
 * Turns a stamp placement record (JSON) into a page index and a rectangle in PDF user space.
 * parse_stamp_coords reads the four percentages, falling back to defaults. choose_page_index picks
 * the page, and stamp_rectangle maps the percentages onto a media box. page_space_rectangle gives
 * an explicit rectangle that, when valid, is used in place of the percentages. Any value that
 * cannot be used raises StampPlacementError.
 */
#include "signer/stamp_geometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>

namespace dorvek::signer {
namespace {

/// A decimal number with optional sign, fraction and exponent, white space around it.
double number_from_text(const std::string& text) {
    // regex_match requires the whole text to match, so text such as "12px" or an empty string is
    // refused before strtod, which would otherwise read only a prefix or return 0.
    static const std::regex DECIMAL(R"(\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*)");
    if (!std::regex_match(text, DECIMAL)) {
        throw StampPlacementError("Damga konumu sayı değil: '" + text.substr(0, 40) + "'");
    }
    return std::strtod(text.c_str(), nullptr);
}

// The snake_case key wins when both keys are present. A null value counts as absent, so
// {"x_percent": null, "xPercent": 10} gives 10.
double box_value(const nlohmann::json& record, const char* snake_key, const char* camel_key, double fallback) {
    const nlohmann::json* value = nullptr;
    for (const char* key : {snake_key, camel_key}) {
        if (const auto found = record.find(key); found != record.end() && !found->is_null()) {
            value = &*found;
            break;
        }
    }
    if (value == nullptr) return fallback;
    // true and false read as 1 and 0.
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return number_from_text(value->get<std::string>());
    // Arrays and objects are refused.
    throw StampPlacementError(std::string("Damga konumu sayı değil: ") + snake_key);
}

}  // namespace

StampBox parse_stamp_coords(const nlohmann::json& record) {
    if (!record.is_object()) throw StampPlacementError("Damga kaydı bir nesne değil.");
    return StampBox{box_value(record, "x_percent", "xPercent", 60), box_value(record, "y_percent", "yPercent", 80),
                    box_value(record, "w_percent", "wPercent", 35), box_value(record, "h_percent", "hPercent", 9)};
}

std::size_t choose_page_index(const nlohmann::json* page_value, std::size_t page_count) {
    if (page_count == 0) throw StampPlacementError("Belgede sayfa yok.");
    const auto count = static_cast<double>(page_count);
    if (page_value == nullptr) return 0;
    const nlohmann::json& page = *page_value;
    // Integers and booleans in range give the page number minus one. Out of range they give the
    // last page: 0 or 12 on a 5-page document both give index 4.
    if (page.is_number_integer() || page.is_number_unsigned() || page.is_boolean()) {
        const double p = page.is_boolean() ? (page.get<bool>() ? 1.0 : 0.0) : page.get<double>();
        return p >= 1 && p <= count ? static_cast<std::size_t>(p) - 1 : page_count - 1;
    }
    // A float in range is refused as not whole even when its value is whole, as 2.0 is. Out of
    // range, infinity included, it gives the last page, as an integer would.
    if (page.is_number_float()) {
        const double p = page.get<double>();
        if (std::isnan(p)) throw StampPlacementError("Sayfa numarası geçersiz.");
        if (p < 1 || p > count) return page_count - 1;
        throw StampPlacementError("Sayfa numarası tam sayı olmalı.");
    }
    throw StampPlacementError("Sayfa numarası bir sayı olmalı.");
}

Rectangle stamp_rectangle(const StampBox& box, double width, double height, double origin_x, double origin_y) {
    // Percent y is measured from the top while PDF y grows upward, so the box top is the height
    // minus the offset, and y1 lies one box height below that top.
    const double box_width = (box.w / 100) * width;
    const double box_height = (box.h / 100) * height;
    double x1 = (box.x / 100) * width;
    const double top = height - (box.y / 100) * height;
    double y1 = top - box_height;
    // Clamps the lower-left corner and leaves the size alone. On a 595-point-wide page the default
    // 35% box is 208.25 wide; at 68% x starts at 404.6, and this moves it to 595 - 208.25 - 5 =
    // 381.75.
    x1 = std::max(5.0, std::min(x1, width - box_width - 5));
    y1 = std::max(5.0, std::min(y1, height - box_height - 5));
    return Rectangle{origin_x + x1, origin_y + y1, origin_x + x1 + box_width, origin_y + y1 + box_height};
}

std::optional<Rectangle> page_space_rectangle(const nlohmann::json& record) {
    const auto found = record.find("pdf_rect");
    if (found == record.end() || !found->is_array() || found->size() != 4) return std::nullopt;
    double values[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(*found)[i].is_number()) return std::nullopt;
        values[i] = (*found)[i].get<double>();
        if (!std::isfinite(values[i])) return std::nullopt;
    }
    // Zero-width, zero-height or reversed corners are refused.
    if (values[2] <= values[0] || values[3] <= values[1]) return std::nullopt;
    return Rectangle{values[0], values[1], values[2], values[3]};
}

nlohmann::json default_single_stamp(int page_number, double x_percent, double y_percent,
                                    std::optional<double> w_percent, std::optional<double> h_percent) {
    nlohmann::json stamp = nlohmann::json::object();
    // Page numbers below 1 become page 1.
    stamp["page"] = page_number > 0 ? page_number : 1;
    stamp["x_percent"] = x_percent;
    stamp["y_percent"] = y_percent;
    // A missing or zero size takes the default of 35 or 9 percent.
    stamp["w_percent"] = w_percent.value_or(0) != 0 ? *w_percent : 35.0;
    stamp["h_percent"] = h_percent.value_or(0) != 0 ? *h_percent : 9.0;
    return stamp;
}

}  // namespace dorvek::signer
