/*
 * Looks up compiled-in page files by address path with a linear search over page_resources, after
 * cutting off the query or fragment and leading slashes; an empty path means the page itself.
 */
#include "desktop_page/page_resources.h"

namespace dorvek {

const PageResource* find_page_resource(std::string_view address_path) {
    if (const auto end = address_path.find_first_of("?#"); end != std::string_view::npos) {
        address_path = address_path.substr(0, end);
    }
    while (address_path.starts_with('/')) address_path.remove_prefix(1);
    if (address_path.empty()) address_path = "desktop_ui.html";
    for (const PageResource& resource : page_resources()) {
        if (resource.path == address_path) return &resource;
    }
    return nullptr;
}

std::string_view desktop_ui_html() {
    return find_page_resource("desktop_ui.html")->bytes;
}

}  // namespace dorvek
