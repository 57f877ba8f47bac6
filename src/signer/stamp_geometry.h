#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace dorvek::signer {

/// Thrown when a Stamp placement record cannot be used: a box value that is not a number,
/// or a page value that names no page. The engine treats it as a failure of its PAdES path.
class StampPlacementError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// A stamp's box in percent of the page, measured from the top-left corner.
struct StampBox {
    double x = 60;
    double y = 80;
    double w = 35;
    double h = 9;
};

/// A rectangle in PDF user space (points, origin at the lower left).
struct Rectangle {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

/// The four box values of a record: the snake_case key, else the camelCase key, else the
/// default; numbers as they are, decimal text converted, anything else refused.
StampBox parse_stamp_coords(const nlohmann::json& record);

/// The 0-based page for a record's page value (`nullptr`: the key is absent, page 1) on a
/// document of `page_count` pages. Whole numbers out of range choose the last page.
std::size_t choose_page_index(const nlohmann::json* page_value, std::size_t page_count);

/// The box on a page whose media box is `width` x `height` with its lower-left corner at
/// (`origin_x`, `origin_y`), kept 5 points inside every edge without changing its size.
Rectangle stamp_rectangle(const StampBox& box, double width, double height, double origin_x = 0, double origin_y = 0);

/// A record's `pdf_rect` ([x1, y1, x2, y2] in the page's user space, as the desktop page
/// measures its box through the drawn page's crop box and rotation), when it holds four
/// finite numbers that make a rectangle of positive size; nothing otherwise, and the
/// percentages apply.
std::optional<Rectangle> page_space_rectangle(const nlohmann::json& record);

/// The one record used when the caller gives none.
nlohmann::json default_single_stamp(int page_number = -1, double x_percent = 68, double y_percent = 80,
                                    std::optional<double> w_percent = std::nullopt,
                                    std::optional<double> h_percent = std::nullopt);

}  // namespace dorvek::signer
