#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace dorvek {

/// Empty in the sense of request reading: null, false, 0 (whole or with a point), "",
/// [] and {}. A missing key counts as empty too (see first_non_empty).
template <typename Json>
bool is_empty_value(const Json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return true;
        case nlohmann::json::value_t::boolean: return !value.template get<bool>();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: return value.template get<double>() == 0.0;
        case nlohmann::json::value_t::string: return value.template get_ref<const std::string&>().empty();
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object: return value.empty();
        default: return false;
    }
}

/// The value of the first key in `keys` whose value in `object` is not empty, or nullptr
/// when every key is missing or empty (also when `object` is not an object).
template <typename Json>
const Json* first_non_empty(const Json& object, std::initializer_list<std::string_view> keys) {
    if (!object.is_object()) return nullptr;
    for (const std::string_view key : keys) {
        const auto found = object.find(std::string(key));
        if (found != object.end() && !is_empty_value(*found)) return &*found;
    }
    return nullptr;
}

/// The value's text form: a string as it is, anything else as its JSON text.
template <typename Json>
std::string text_form(const Json& value) {
    if (value.is_string()) return value.template get<std::string>();
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace dorvek
