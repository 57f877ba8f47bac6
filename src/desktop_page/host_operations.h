#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/js_api.h"

namespace dorvek {

/// The service object's operations a page may call through its host bridge object, by the
/// names the page uses.
const std::vector<std::string>& host_operation_names();

/// Runs one operation with its arguments (a JSON array; missing ones count as null) and
/// answers its result. An unknown name throws std::invalid_argument; the operations
/// themselves never throw.
Record call_host_operation(JSApi& api, std::string_view name, const Record& arguments);

/// The script that gives a page its host bridge object `window.dorvekHost`: one method per
/// operation, each `transport(name, argumentsArray)` answering a promise of the result,
/// then fires the host-ready event "dorvek-host-ready". `transport` is a script expression.
std::string host_bridge_script(std::string_view transport);

}  // namespace dorvek
