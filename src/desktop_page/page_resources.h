#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace dorvek {

/// One file of the desktop page, compiled into the binary.
struct PageResource {
    std::string_view path;        ///< relative address, e.g. "assets/pdfjs/pdf.min.js"
    std::string_view media_type;  ///< Content-Type to serve it with
    std::string_view bytes;
};

/// Every resource: the page "desktop_ui.html" and what it loads.
const std::vector<PageResource>& page_resources();

/// The resource for an address path ("/assets/x.css?v=1" and "assets/x.css" alike: leading
/// slashes, the query and the fragment are ignored); null when there is none.
const PageResource* find_page_resource(std::string_view address_path);

/// The page template itself.
std::string_view desktop_ui_html();

}  // namespace dorvek
