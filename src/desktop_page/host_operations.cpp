/*
 * Maps the operation names a page may call to calls on the service object, in one table built on
 * first use. The same table yields the names written into the bridge script, so each method the
 * page sees and the operation it reaches come from one place. call_host_operation looks up a name
 * and turns the JSON argument array into the method's parameters.
 */
#include "desktop_page/host_operations.h"

#include <functional>
#include <map>
#include <stdexcept>

namespace dorvek {
namespace {

using Operation = std::function<Record(JSApi&, const Record& arguments)>;

// Arguments that are not an array, or one past the end, read as null; with ["a"], index 1 gives
// null.
Record argument(const Record& arguments, std::size_t index) {
    return arguments.is_array() && index < arguments.size() ? arguments[index] : Record(nullptr);
}

// std::less<> lets find take a string_view without building a std::string.
const std::map<std::string, Operation, std::less<>>& operations() {
    static const std::map<std::string, Operation, std::less<>> table{
        {"get_initial_pdf", [](JSApi& api, const Record&) { return api.get_initial_pdf(); }},
        {"get_init_data", [](JSApi& api, const Record&) { return api.get_init_data(); }},
        {"get_update_progress", [](JSApi& api, const Record&) { return api.get_update_progress(); }},
        {"check_for_updates",
         [](JSApi& api, const Record& a) {
             const Record force = argument(a, 0);
             // Only a JSON true forces the check; a string, a number or a missing argument count
             // as false.
             return api.check_for_updates(force.is_boolean() && force.get<bool>());
         }},
        {"perform_update", [](JSApi& api, const Record& a) { return api.perform_update(argument(a, 0)); }},
        {"list_certificates", [](JSApi& api, const Record&) { return api.list_certificates(); }},
        {"get_certificates", [](JSApi& api, const Record&) { return api.get_certificates(); }},
        {"detect_smart_cards", [](JSApi& api, const Record&) { return api.detect_smart_cards(); }},
        {"select_pdf_file", [](JSApi& api, const Record&) { return api.select_pdf_file(); }},
        {"select_local_file", [](JSApi& api, const Record&) { return api.select_local_file(); }},
        {"save_signed_file",
         [](JSApi& api, const Record& a) { return api.save_signed_file(argument(a, 0), argument(a, 1)); }},
        {"sign_pdf",
         [](JSApi& api, const Record& a) {
             const Record named = argument(a, 1);
             // Named options that are not an object are replaced with an empty object.
             return api.sign_pdf(argument(a, 0), named.is_object() ? named : Record::object());
         }},
        {"inspect_pdf", [](JSApi& api, const Record& a) { return api.inspect_pdf(argument(a, 0)); }},
    };
    return table;
}

}  // namespace

const std::vector<std::string>& host_operation_names() {
    // The names come out in the map's sorted order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto& [name, operation] : operations()) all.push_back(name);
        return all;
    }();
    return names;
}

Record call_host_operation(JSApi& api, std::string_view name, const Record& arguments) {
    const auto found = operations().find(name);
    if (found == operations().end()) throw std::invalid_argument("Bilinmeyen işlem: " + std::string(name));
    return found->second(api, arguments);
}

std::string host_bridge_script(std::string_view transport) {
    std::string names;
    for (const std::string& name : host_operation_names()) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    // With names a and b, the list reads "a", "b", and host.a(...args) calls transport("a", args)
    // with the arguments as an array.
    return "(function (transport) {\n"
           "  const host = {};\n"
           "  for (const name of [" +
           names +
           "]) host[name] = (...args) => transport(name, args);\n"
           "  window.dorvekHost = host;\n"
           "  window.dispatchEvent(new Event(\"dorvek-host-ready\"));\n"
           "})(" +
           std::string(transport) + ");\n";
}

}  // namespace dorvek
