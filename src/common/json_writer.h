#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace dorvek {

/// Records that cross the bridge or reach the page keep the order in which they are built.
using Record = nlohmann::ordered_json;

/// The one serializer of records: ", " between members and ": " after keys, no line
/// breaks, every character outside ASCII as \uXXXX (surrogate pairs beyond the basic
/// plane), so that the text is pure ASCII. Invalid UTF-8 inside strings becomes U+FFFD.
std::string write_json(const Record& value);
std::string write_json(const nlohmann::json& value);

/// Parses JSON text like Record::parse (and fails like it), but lifts long strings of plain
/// printable characters (base64 documents) out whole first instead of lexing them one
/// character at a time.
Record parse_json_fast(std::string_view text);

/// The same, taking over `text`'s memory for the largest such string (no copy of it).
Record parse_json_fast(std::string&& text);

}  // namespace dorvek
