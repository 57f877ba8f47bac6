#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace dorvek {

/// Records that cross the bridge or reach the page keep the order in which they are built.
using Record = nlohmann::ordered_json;

/// The one serializer of records: ", " between members and ": " after keys, no line
/// breaks, every character outside ASCII as \uXXXX (surrogate pairs beyond the basic
/// plane), so that the text is pure ASCII. Invalid UTF-8 inside strings becomes U+FFFD.
std::string write_json(const Record& value);
std::string write_json(const nlohmann::json& value);

}  // namespace dorvek
