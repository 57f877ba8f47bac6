#pragma once

namespace dorvek {

/// The version the bridge reports and the update answers carry.
inline constexpr const char* APP_VERSION = "2.9.1";

/// The fixed version text of the start line and the menu's first entry.
inline constexpr const char* DISPLAYED_VERSION_TEXT = "v2.9.4";

}  // namespace dorvek
