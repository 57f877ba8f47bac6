#include "common/json_writer.h"

#include <algorithm>
#include <random>
#include <vector>

namespace dorvek {
namespace {

/// Printable ASCII without quote or backslash needs no escaping; base64 documents are such
/// strings, and copying them whole is far faster than escaping them character by character.
bool needs_no_escaping(const std::string& text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    }
    return true;
}

template <typename Json>
void write_scalar(const Json& value, std::string& out) {
    if (value.is_string()) {
        const auto& text = value.template get_ref<const std::string&>();
        if (needs_no_escaping(text)) {
            out.reserve(out.size() + text.size() + 2);
            out += '"';
            out += text;
            out += '"';
            return;
        }
    }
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

/// A close upper estimate of the written size of large strings, so the output is
/// allocated once instead of doubling through a document's size.
template <typename Json>
std::size_t string_bytes(const Json& value) {
    if (value.is_string()) return value.template get_ref<const std::string&>().size() + 2;
    std::size_t total = 0;
    if (value.is_structured()) {
        for (const auto& element : value) total += string_bytes(element) + 4;
    }
    return total;
}

std::string write_json(const Record& value) {
    std::string out;
    out.reserve(string_bytes(value) + 1024);
    write_value(value, out);
    return out;
}

namespace {

/// A placeholder that no request can hold by chance: a control character and a random tag.
std::string placeholder_prefix() {
    static const std::string prefix = [] {
        std::random_device random;
        return "\x01dorvek-" + std::to_string(random()) + std::to_string(random()) + "-";
    }();
    return prefix;
}

template <typename Json>
void put_back_large_strings(Json& value, const std::string& prefix, std::vector<std::string>& large) {
    if (value.is_string()) {
        const auto& text = value.template get_ref<const std::string&>();
        if (text.starts_with(prefix)) {
            const std::size_t index = std::stoul(text.substr(prefix.size()));
            if (index < large.size()) value = std::move(large[index]);
        }
    } else if (value.is_structured()) {
        for (auto& element : value) put_back_large_strings(element, prefix, large);
    }
}

/// The work of both parse_json_fast forms; with `owner` (holding `text`), the largest
/// lifted string takes over the owner's memory instead of being copied.
Record parse_with_large_strings(std::string_view text, std::string* owner) {
    constexpr std::size_t LARGE = 64 * 1024;
    const std::string prefix = placeholder_prefix();
    // Outside strings a quote starts one; inside, the next quote not preceded by a
    // backslash ends it. Long strings of plain characters are lifted out whole.
    std::string reduced;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // content start, length
    std::size_t copied_up_to = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t open = text.find('"', at);
        if (open == std::string_view::npos) break;
        std::size_t close = open + 1;
        bool plain = true;
        for (;;) {
            close = text.find('"', close);
            if (close == std::string_view::npos) break;
            std::size_t backslashes = 0;
            while (close - backslashes > open + 1 && text[close - backslashes - 1] == '\\') ++backslashes;
            if (backslashes % 2 == 0) break;
            plain = false;
            ++close;
        }
        if (close == std::string_view::npos) break;  // unterminated: the parser reports it
        const std::string_view content = text.substr(open + 1, close - open - 1);
        if (plain && content.size() >= LARGE &&
            std::ranges::all_of(content, [](char c) { return c >= 0x20 && c <= 0x7E && c != '\\'; })) {
            reduced.append(text.substr(copied_up_to, open + 1 - copied_up_to));
            std::string placeholder = write_json(Record(prefix + std::to_string(spans.size())));
            reduced.append(placeholder, 1, placeholder.size() - 2);
            spans.emplace_back(open + 1, content.size());
            copied_up_to = close;
        }
        at = close + 1;
    }
    if (spans.empty()) return Record::parse(text);
    reduced.append(text.substr(copied_up_to));
    Record value = Record::parse(reduced);

    std::size_t largest = 0;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].second > spans[largest].second) largest = i;
    }
    std::vector<std::string> large(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (i != largest || owner == nullptr) large[i] = std::string(text.substr(spans[i].first, spans[i].second));
    }
    if (owner != nullptr) {
        owner->resize(spans[largest].first + spans[largest].second);
        owner->erase(0, spans[largest].first);
        large[largest] = std::move(*owner);
    }
    put_back_large_strings(value, prefix, large);
    return value;
}

}  // namespace

Record parse_json_fast(std::string_view text) {
    return parse_with_large_strings(text, nullptr);
}

Record parse_json_fast(std::string&& text) {
    return parse_with_large_strings(text, &text);
}

std::string write_json(const nlohmann::json& value) {
    std::string out;
    write_value(value, out);
    return out;
}

}  // namespace dorvek
