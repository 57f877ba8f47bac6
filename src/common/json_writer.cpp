#include "common/json_writer.h"

namespace dorvek {
namespace {

template <typename Json>
void write_scalar(const Json& value, std::string& out) {
    // nlohmann escapes strings exactly as required with ensure_ascii and writes numbers
    // in their shortest round-trip form; only the separators of containers differ.
    out += value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

template <typename Json>
void write_value(const Json& value, std::string& out) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ", ";
            first = false;
            write_scalar(Json(key), out);
            out += ": ";
            write_value(member, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ", ";
            first = false;
            write_value(element, out);
        }
        out += ']';
    } else {
        write_scalar(value, out);
    }
}

}  // namespace

std::string write_json(const Record& value) {
    std::string out;
    write_value(value, out);
    return out;
}

std::string write_json(const nlohmann::json& value) {
    std::string out;
    write_value(value, out);
    return out;
}

}  // namespace dorvek
