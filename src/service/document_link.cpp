#include "service/document_link.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <vector>

namespace dorvek {
namespace {

constexpr std::string_view SCHEME = "dorvek-signer://";

// Only ASCII A to Z are shifted by 32; every other byte, including UTF-8 sequences, passes through
// unchanged whatever the locale.
std::string lower_ascii(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return text;
}

// '+' becomes a space as in form encoding, "%2F" becomes '/', and a '%' without two hex digits
// after it is kept as it stands.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

/// Form-encoded pairs; pairs without "=" or with an empty value are left out; the first
/// value of a key counts.
std::map<std::string, std::string> query_values(std::string_view query) {
    std::map<std::string, std::string> values;
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        // With no '&' left, substr(0, npos) takes the whole rest and the query becomes empty,
        // ending the loop.
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string value = percent_decoded(pair.substr(equals + 1));
        if (value.empty()) continue;
        // emplace leaves an existing key alone, which is how the first value wins: "url=a&url=b"
        // keeps "a".
        values.emplace(percent_decoded(pair.substr(0, equals)), value);
    }
    return values;
}

// Keys are tried in the given order, so a link carrying both url and doc_url uses doc_url.
std::optional<std::string> first_of(const std::map<std::string, std::string>& values,
                                    std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (const auto found = values.find(key); found != values.end()) return found->second;
    }
    return std::nullopt;
}

// Runs of single or double quotes are stripped from each end separately; they need not match.
std::string_view without_quotes(std::string_view link) {
    while (!link.empty() && (link.front() == '\'' || link.front() == '"')) link.remove_prefix(1);
    while (!link.empty() && (link.back() == '\'' || link.back() == '"')) link.remove_suffix(1);
    return link;
}

}  // namespace

DocumentLink parse_document_link(std::string_view raw_link) {
    const std::string_view link = without_quotes(raw_link);
    DocumentLink target;
    if (link.starts_with(SCHEME)) {
        std::string_view rest = link.substr(SCHEME.size());
        // The fragment is cut off first, so a '?' inside it never starts a query.
        const std::string_view without_fragment = rest.substr(0, rest.find('#'));
        const auto question = without_fragment.find('?');
        const std::string_view before_query = without_fragment.substr(0, question);
        const std::string_view query =
            question == std::string_view::npos ? std::string_view{} : without_fragment.substr(question + 1);
        const auto slash = before_query.find('/');
        const std::string_view host = before_query.substr(0, slash);
        // path keeps its leading slash so that host plus path rebuilds "example.org/a.pdf".
        const std::string_view path = slash == std::string_view::npos ? std::string_view{} : before_query.substr(slash);

        const auto values = query_values(query);
        target.address = first_of(values, {"doc_url", "pdf_url", "url"});
        if (!target.address && !host.empty()) {
            const std::string joined = std::string(host) + std::string(path);
            if (joined.find("http") != std::string::npos) {
                static const std::regex EMBEDDED(R"((https?://[^\s&]+))");
                std::smatch match;
                if (std::regex_search(joined, match, EMBEDDED)) target.address = match[1].str();
            } else {
                target.address = "https://" + joined;
            }
        }
        if (auto name = first_of(values, {"doc_name", "filename", "file_name", "name"})) target.file_name = *name;
        if (auto id = first_of(values, {"doc_id"})) target.doc_id = *id;
        // The cookie stays nothing when absent or empty, since query_values drops empty values.
        target.cookie = first_of(values, {"cookie"});
    } else if (link.starts_with("http://") || link.starts_with("https://")) {
        target.address = std::string(link);
    }
    if (target.address) {
        const std::string lower = lower_ascii(*target.address);
        if (!lower.starts_with("http://") && !lower.starts_with("https://")) target.address.reset();
    }
    return target;
}

std::string redacted_link(std::string_view link) {
    // Every pair whose key reads "cookie" once decoded (in any case) loses its value, so
    // whatever the parser could take as the cookie never reaches a log.
    const auto question = link.find('?');
    // A link without '?' comes back unchanged.
    if (question == std::string_view::npos) return std::string(link);
    std::string out(link.substr(0, question + 1));
    std::string_view rest = link.substr(question + 1);
    const auto hash = rest.find('#');
    std::string_view query = rest.substr(0, hash);
    // The loop runs at least once and re-inserts '&' between pairs, so pair order and count are
    // kept, including empty pairs.
    for (bool first = true;; first = false) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        if (!first) out += '&';
        const auto equals = pair.find('=');
        // The key is decoded and lowered before comparing, so "Cookie" and "COOKIE" are masked as
        // well; the key text stays and only the value becomes "***".
        if (equals != std::string_view::npos && lower_ascii(percent_decoded(pair.substr(0, equals))) == "cookie") {
            out.append(pair.substr(0, equals + 1)).append("***");
        } else {
            out.append(pair);
        }
        if (end == std::string_view::npos) break;
        query = query.substr(end + 1);
    }
    // The fragment is appended as it stands.
    if (hash != std::string_view::npos) out.append(rest.substr(hash));
    return out;
}

}  // namespace dorvek
