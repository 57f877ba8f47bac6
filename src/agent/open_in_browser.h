#pragma once

#include <string>

namespace dorvek {

/// Opens an address with the desktop's default opener and returns at once; failures are
/// not reported (there is nobody to tell: the call comes from a menu entry).
void open_in_browser(const std::string& address) noexcept;

}  // namespace dorvek
